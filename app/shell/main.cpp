// vandrel: the desktop application.
#include "shell/launch.hpp"

int main(int argc, char** argv) {
    return vandrel::launch(argc, argv);
}
