// Sets up accounts and preferences for tests of other programs (vandrel-cli), the way the
// desktop app stores them.
//
//   vandrel_test_account add NAME ACCOUNT_ID ACCESS_KEY_ID [PINNED_BUCKET...]
//       reads the secret from stdin (none when empty); prints the new account's UUID
//   vandrel_test_account remove UUID
//       removes the account and its secret
//   vandrel_test_account set KEY VALUE
//       stores a preference as text
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "accounts/account_store.hpp"
#include "settings/preferences.hpp"

int main(int argc, char** argv) {
    using namespace vandrel;
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    try {
        if (args.size() >= 4 && args[0] == "add") {
            std::string secret((std::istreambuf_iterator<char>(std::cin)),
                               std::istreambuf_iterator<char>());
            while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r'))
                secret.pop_back();
            Account account = Account::make();
            account.name = args[1];
            account.accountID = args[2];
            account.accessKeyID = args[3];
            account.pinnedBuckets = args.mid(4);
            AccountStore store;
            store.save(account, QString::fromStdString(secret));
            std::printf("%s\n", account.idText().toUtf8().constData());
            return 0;
        }
        if (args.size() == 2 && args[0] == "remove") {
            const QUuid id = QUuid::fromString(args[1]);
            if (id.isNull())
                throw std::runtime_error("not an account id: " + args[1].toStdString());
            AccountStore store;
            store.remove(id);
            return 0;
        }
        if (args.size() == 3 && args[0] == "set") {
            Preferences::setValue(args[1], args[2]);
            return 0;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vandrel_test_account: %s\n", error.what());
        return 1;
    }
    std::fputs(
        "usage: vandrel_test_account add NAME ACCOUNT_ID ACCESS_KEY_ID [PINNED...] < secret\n"
        "       vandrel_test_account remove UUID\n"
        "       vandrel_test_account set KEY VALUE\n",
        stderr);
    return 2;
}
