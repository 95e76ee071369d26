/*
 * Drives the private keyring from outside the application. It runs secret-tool on the item named
 * by two attribute pairs, calls the Secret Service through gdbus, and signals the pid that the
 * bus-started service wrote into the keyring directory. The gate file in that directory decides
 * what the bus starts next. Every tool runs to completion through runTool, with standard error
 * merged into the output so that failure text appears in assertion messages. The directory and the
 * mode come from environment variables set by the wrapper script.
 */
#include "keyring_session.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include "settings/application_identity.hpp"

namespace vandrel::testing {

namespace {

QString keyringDir() {
    return qEnvironmentVariable("VANDREL_KEYRING_DIR");
}

// These are name/value pairs in the order secret-tool takes them: service is the application id
// and account is "secrets.v1". The list is built once.
const QStringList& itemAttributes() {
    static const QStringList attributes{QStringLiteral("service"),
                                        QString::fromUtf8(ApplicationIdentity::id),
                                        QStringLiteral("account"), QStringLiteral("secrets.v1")};
    return attributes;
}

struct ToolResult {
    int exitCode = -1;
    QByteArray output;
};

// A tool that fails to start or finish records a nonfatal failure but still returns. A tool that
// crashes reports exit code -1, so callers treat it as a failure.
ToolResult runTool(const QString& program, const QStringList& arguments,
                   const QByteArray& input = {}) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10'000)) ADD_FAILURE() << program.toStdString() << " did not start";
    process.write(input);
    // Closing the channel gives the tool end of input, and secret-tool store reads the secret
    // until then.
    process.closeWriteChannel();
    if (!process.waitForFinished(30'000))
        ADD_FAILURE() << program.toStdString() << " did not finish";
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAll()};
}

ToolResult secretTool(const QStringList& arguments, const QByteArray& input = {}) {
    return runTool(QStringLiteral("secret-tool"), arguments, input);
}

// A method of the Secret Service's main object, called with gdbus.
ToolResult callService(const QString& method, const QString& argument) {
    // The argument is a single GVariant text, such as "'default'" or "[objectpath '...']".
    return runTool(QStringLiteral("gdbus"),
                   {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                    QStringLiteral("org.freedesktop.secrets"), QStringLiteral("--object-path"),
                    QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("--method"),
                    QStringLiteral("org.freedesktop.Secret.Service.") + method, argument});
}

}  // namespace

QString keyringMode() {
    return qEnvironmentVariable("VANDREL_KEYRING_MODE");
}

void setGate(const char* state) {
    QFile gate(keyringDir() + QStringLiteral("/gate"));
    // Truncation leaves only the new state in the file.
    ASSERT_TRUE(gate.open(QIODevice::WriteOnly | QIODevice::Truncate));
    gate.write(state);
}

namespace {

// The pid the last service the bus started wrote; 0 when none did.
pid_t startedPid() {
    QFile pidFile(keyringDir() + QStringLiteral("/daemon.pid"));
    // A missing file gives 0, and so does text that toInt cannot parse.
    if (!pidFile.open(QIODevice::ReadOnly)) return 0;
    return pidFile.readAll().trimmed().toInt();
}

}  // namespace

bool startedKeyringRunning() {
    const pid_t pid = startedPid();
    // Signal 0 only checks that the process exists and can be signalled.
    return pid > 0 && ::kill(pid, 0) == 0;
}

void stopStartedKeyring() {
    const pid_t pid = startedPid();
    ASSERT_GT(pid, 0) << "no keyring was started";
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    // The bus reaps its child; until then the pid still answers.
    for (int i = 0; i < 200 && ::kill(pid, 0) == 0; ++i)
        QThread::msleep(50);
    ASSERT_NE(::kill(pid, 0), 0) << "the keyring did not stop";
}

void freezeStartedKeyring(bool frozen) {
    const pid_t pid = startedPid();
    ASSERT_GT(pid, 0) << "no keyring was started";
    ASSERT_EQ(::kill(pid, frozen ? SIGSTOP : SIGCONT), 0);
}

void lockKeyring() {
    // Asks for the path of the default collection. A path of "/" means there is no such
    // collection.
    ToolResult alias = callService(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    ASSERT_EQ(alias.exitCode, 0) << alias.output.constData();
    auto path = QRegularExpression(QStringLiteral("objectpath '([^']+)'"))
                    .match(QString::fromUtf8(alias.output));
    ASSERT_TRUE(path.hasMatch() && path.captured(1) != "/") << alias.output.constData();
    ToolResult locked = callService(QStringLiteral("Lock"),
                                    QStringLiteral("[objectpath '%1']").arg(path.captured(1)));
    ASSERT_EQ(locked.exitCode, 0) << locked.output.constData();
    // Lock's reply lists the objects it locked. The path appearing there shows the lock took
    // effect without a prompt.
    ASSERT_TRUE(locked.output.contains(path.captured(1).toUtf8())) << locked.output.constData();
}

std::optional<QString> itemSecret() {
    ToolResult result = secretTool(QStringList{QStringLiteral("lookup")} + itemAttributes());
    // secret-tool lookup exits nonzero when no item matches.
    if (result.exitCode != 0) return std::nullopt;
    return QString::fromUtf8(result.output);
}

void storeItem(const QString& bytes, const QStringList& extraAttributes) {
    ToolResult result =
        secretTool(QStringList{QStringLiteral("store"), QStringLiteral("--label=Vandrel")} +
                       itemAttributes() + extraAttributes,
                   bytes.toUtf8());
    ASSERT_EQ(result.exitCode, 0) << result.output.constData();
}

void clearItem() {
    // The exit status is not checked. The lookup afterwards verifies the result instead.
    secretTool(QStringList{QStringLiteral("clear")} + itemAttributes());
    ASSERT_FALSE(itemSecret().has_value());
}

int itemCount() {
    ToolResult result = secretTool(QStringList{QStringLiteral("search"), QStringLiteral("--all")} +
                                   itemAttributes());
    // search --all prints one "label = " line at the start of a line for each matching item, so
    // counting those lines counts the items.
    return static_cast<int>(QString::fromUtf8(result.output)
                                .count(QRegularExpression(QStringLiteral("^label = "),
                                                          QRegularExpression::MultilineOption)));
}

QString itemLabel() {
    // Without --all, search prints only the first match.
    ToolResult result = secretTool(QStringList{QStringLiteral("search")} + itemAttributes());
    auto match =
        QRegularExpression(QStringLiteral("^label = (.*)$"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(result.output));
    return match.hasMatch() ? match.captured(1) : QString();
}

}  // namespace vandrel::testing
