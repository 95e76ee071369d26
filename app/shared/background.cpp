#include "shared/background.hpp"

namespace vandrel {

QThreadPool& ioThreadPool() {
    static QThreadPool* pool = [] {
        // Never destroyed: worker threads may still be blocked in a request at exit.
        auto* p = new QThreadPool;
        // Threads here block on the network; the count bounds parallel requests, not CPU use.
        p->setMaxThreadCount(32);
        p->setExpiryTimeout(30'000);
        return p;
    }();
    return *pool;
}

}  // namespace vandrel
