// The private Secret Service that with_keyring.sh sets up around the app tests, and the
// secret-tool command as a reader and writer of the keyring item that is independent of our
// own code.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace vandrel::testing {

// "keyring", "none" or "gated" under with_keyring.sh; empty when not run under it.
QString keyringMode();

// gated mode: what the bus does when asked to start the Secret Service: "open" starts the
// keyring, "hang" starts something that never answers, "closed" fails at once.
void setGate(const char* state);
// gated mode: stops a keyring the bus started, and waits until it is gone. With the gate
// "open", the next call to the Secret Service starts it again, unlocked.
void stopStartedKeyring();
// gated mode: stops (SIGSTOP) or resumes (SIGCONT) a keyring the bus started: stopped, it
// holds its name on the bus and answers nothing, as a hung keyring does.
void freezeStartedKeyring(bool frozen);
// gated mode: whether a service the bus started (a keyring, or one that never answers) runs.
bool startedKeyringRunning();

// Locks the keyring's default collection, as the desktop does when the screen locks. Nothing
// here can unlock it again: the keyring has no way to show its unlock prompt, so every unlock
// is dismissed. Stop the keyring to have it start unlocked.
void lockKeyring();

// The bytes of the item (service = application id, account = secrets.v1); nothing when
// there is none.
std::optional<QString> itemSecret();
// Stores the bytes in the item with the two attributes and no others, or, with
// `extraAttributes` (name, value, ...), in an item of its own beside it.
void storeItem(const QString& bytes, const QStringList& extraAttributes = {});
void clearItem();
// How many items carry the two attributes, and the label of the first.
int itemCount();
QString itemLabel();

}  // namespace vandrel::testing
