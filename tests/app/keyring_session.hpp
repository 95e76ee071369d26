// The private Secret Service that with_keyring.sh sets up around the app tests, and the
// secret-tool command as a reader and writer of the keyring item that is independent of our
// own code.
#pragma once

#include <QString>
#include <optional>

namespace vandrel::testing {

// "keyring", "none" or "gated" under with_keyring.sh; empty when not run under it.
QString keyringMode();

// gated mode: what the bus does when asked to start the Secret Service: "open" starts the
// keyring, "hang" starts something that never answers, "closed" fails at once.
void setGate(const char* state);
// gated mode: stops a keyring the bus started, and waits until it is gone.
void stopStartedKeyring();

// The bytes of the item (service = application id, account = secrets.v1); nothing when
// there is none.
std::optional<QString> itemSecret();
void storeItem(const QString& bytes);
void clearItem();
// How many items carry the two attributes, and the label of the first.
int itemCount();
QString itemLabel();

}  // namespace vandrel::testing
