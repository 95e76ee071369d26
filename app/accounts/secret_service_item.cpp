// No Qt header may be included here: glib's headers use the name "signals".
#include "accounts/secret_service_item.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "settings/application_identity.hpp"

namespace vandrel {

namespace {

constexpr const char* kServiceName = "org.freedesktop.secrets";
// How long to wait for the bus to start a Secret Service that is not running. Starting
// gnome-keyring on demand takes about 0.1 s; without this bound a service that never comes up
// would hold the caller for the bus's own limit (25 s by default).
constexpr int kStartTimeoutMs = 3000;
constexpr int kBusCallTimeoutMs = 2000;

std::atomic<long long> timeoutMs{30'000};

// A GCancellable that a watcher thread cancels once the bound has passed: glib's synchronous
// calls run their own main loop, so only another thread can end a wait on a hung service.
class Bound {
public:
    explicit Bound(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
        watcher_ = std::thread([this, limit] {
            std::unique_lock lock(mutex_);
            if (!ended_.wait_for(lock, limit, [this] { return done_; })) {
                expired_ = true;
                g_cancellable_cancel(cancellable_);
            }
        });
    }
    ~Bound() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        watcher_.join();
        g_object_unref(cancellable_);
    }
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;

    GCancellable* cancellable() const { return cancellable_; }
    bool expired() {
        std::lock_guard lock(mutex_);
        return expired_;
    }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    bool expired_ = false;
    std::thread watcher_;
};

// The bound of the call under way on this thread (read() and write() set it).
thread_local Bound* currentBound = nullptr;

GCancellable* boundCancellable() {
    return currentBound ? currentBound->cancellable() : nullptr;
}

template <typename T>
struct GObjectDeleter {
    void operator()(T* object) const {
        if (object) g_object_unref(object);
    }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct ValueDeleter {
    void operator()(SecretValue* value) const {
        if (value) secret_value_unref(value);
    }
};
struct HashTableDeleter {
    void operator()(GHashTable* table) const {
        if (table) g_hash_table_unref(table);
    }
};

// Takes ownership of `error`. `context` goes in front of its message.
SecretServiceItem::Failure failure(SecretServiceItem::Failure::Kind kind, GError* error,
                                   const std::string& context = {}) {
    // The bound has passed, or a call to a running service timed out on the bus (a service
    // that could not be started stays "unavailable").
    const bool late = (currentBound && currentBound->expired()) ||
                      (kind != SecretServiceItem::Failure::Kind::unavailable && error &&
                       g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT));
    if (late) {
        kind = SecretServiceItem::Failure::Kind::notAnswering;
        if (error) g_error_free(error);
        return SecretServiceItem::Failure(kind, G_IO_ERROR_TIMED_OUT, context + "no answer");
    }
    std::string message = context;
    if (error && error->message) message += error->message;
    SecretServiceItem::Failure result(kind, error ? error->code : 0, std::move(message));
    if (error) g_error_free(error);
    return result;
}

const SecretSchema& schema() {
    static const SecretSchema instance = [] {
        SecretSchema s{};
        s.name = ApplicationIdentity::id;
        // Match the item by its two attributes alone, also when another tool stored it.
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0].name = "service";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        s.attributes[1].name = "account";
        s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return instance;
}

std::unique_ptr<GHashTable, HashTableDeleter> attributes() {
    return std::unique_ptr<GHashTable, HashTableDeleter>(
        secret_attributes_build(&schema(), "service", ApplicationIdentity::id, "account",
                                SecretServiceItem::accountAttribute, nullptr));
}

// Makes sure the Secret Service is on the session bus, asking the bus to start it when it can,
// but waiting no longer than kStartTimeoutMs. libsecret would otherwise trigger the start
// itself and wait as long as the bus lets it.
void requireRunningService() {
    using Kind = SecretServiceItem::Failure::Kind;
    GError* error = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, boundCancellable(), &error));
    if (!bus) throw failure(Kind::unavailable, error, "no D-Bus session bus: ");
    // Losing the session bus must not end the application (glib's default for this
    // connection, which libsecret shares).
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);

    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kServiceName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, boundCancellable(), &error);
    if (!reply) throw failure(Kind::unavailable, error);
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    if (owned) return;

    reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "StartServiceByName", g_variant_new("(su)", kServiceName, 0u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, kStartTimeoutMs, boundCancellable(), &error);
    if (!reply) {
        throw failure(Kind::unavailable, error,
                      std::string(kServiceName) + " could not be started: ");
    }
    g_variant_unref(reply);
}

// A service proxy of our own for each call: the shared one would keep the transfer session of a
// keyring daemon that has since restarted.
GObjectPtr<SecretService> openService() {
    requireRunningService();
    GError* error = nullptr;
    GObjectPtr<SecretService> service(secret_service_open_sync(
        SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, boundCancellable(), &error));
    if (!service) throw failure(SecretServiceItem::Failure::Kind::unavailable, error);
    return service;
}

std::string objectPath(SecretItem* item) {
    const gchar* path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
    return path ? path : "an item";
}

// A failed call of the service: Kind::locked for its "is locked" error, Kind::failed otherwise.
SecretServiceItem::Failure failure(GError* error, const std::string& context = {}) {
    using Kind = SecretServiceItem::Failure::Kind;
    bool locked = error && g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED);
    return failure(locked ? Kind::locked : Kind::failed, error, context);
}

struct ItemListDeleter {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListDeleter>;

// Every item with the two attributes, least recently changed first (ties in the order of their
// object paths), after unlocking those that are locked where the service can ask the user. An
// item that stays locked is a failure: what it holds is unknown, so nothing may be written over
// it either.
ItemList search(SecretService* service, SecretSearchFlags flags) {
    using Kind = SecretServiceItem::Failure::Kind;
    GError* error = nullptr;
    ItemList items(secret_service_search_sync(
        service, &schema(), attributes().get(),
        static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
        boundCancellable(), &error));
    if (error) throw failure(error);
    for (GList* link = items.get(); link; link = link->next) {
        if (secret_item_get_locked(static_cast<SecretItem*>(link->data))) {
            throw SecretServiceItem::Failure(Kind::locked, SECRET_ERROR_IS_LOCKED,
                                             "the keyring item " +
                                                 objectPath(static_cast<SecretItem*>(link->data)) +
                                                 " is locked");
        }
    }
    GList* sorted = g_list_sort(items.release(), [](gconstpointer a, gconstpointer b) -> gint {
        auto* first = static_cast<SecretItem*>(const_cast<gpointer>(a));
        auto* second = static_cast<SecretItem*>(const_cast<gpointer>(b));
        guint64 m1 = secret_item_get_modified(first), m2 = secret_item_get_modified(second);
        if (m1 != m2) return m1 < m2 ? -1 : 1;
        return objectPath(first).compare(objectPath(second));
    });
    return ItemList(sorted);
}

// Sets the bound for the calls of one read() or write() on this thread.
class BoundScope {
public:
    BoundScope() : bound_(std::chrono::milliseconds(timeoutMs.load())) { currentBound = &bound_; }
    ~BoundScope() { currentBound = nullptr; }

private:
    Bound bound_;
};

}  // namespace

std::chrono::milliseconds SecretServiceItem::timeout() {
    return std::chrono::milliseconds(timeoutMs.load());
}

void SecretServiceItem::setTimeout(std::chrono::milliseconds timeout) {
    timeoutMs.store(timeout.count());
}

std::vector<SecretServiceItem::Contents> SecretServiceItem::read() {
    BoundScope bound;
    GObjectPtr<SecretService> service = openService();
    ItemList items = search(service.get(), SECRET_SEARCH_LOAD_SECRETS);
    std::vector<Contents> contents;
    for (GList* link = items.get(); link; link = link->next) {
        auto* item = static_cast<SecretItem*>(link->data);
        std::unique_ptr<SecretValue, ValueDeleter> value(secret_item_get_secret(item));
        if (!value) {
            throw Failure(Failure::Kind::failed, 0,
                          "the secret of " + objectPath(item) + " could not be read");
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        contents.push_back(
            {std::string(bytes ? bytes : "", bytes ? length : 0), secret_item_get_modified(item)});
    }
    return contents;
}

void SecretServiceItem::write(std::string_view bytes) {
    BoundScope bound;
    GObjectPtr<SecretService> service = openService();
    std::unique_ptr<SecretValue, ValueDeleter> value(
        secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain"));
    ItemList items = search(service.get(), SECRET_SEARCH_NONE);
    GError* error = nullptr;
    if (!items) {
        gboolean stored = secret_service_store_sync(
            service.get(), &schema(), attributes().get(), SECRET_COLLECTION_DEFAULT,
            ApplicationIdentity::displayName, value.get(), boundCancellable(), &error);
        if (!stored) throw failure(error);
        return;
    }
    // The list runs from the least to the most recently changed item: keep the last one.
    GList* kept = g_list_last(items.get());
    if (!secret_item_set_secret_sync(static_cast<SecretItem*>(kept->data), value.get(),
                                     boundCancellable(), &error)) {
        throw failure(error);
    }
    for (GList* link = items.get(); link != kept; link = link->next) {
        if (!secret_item_delete_sync(static_cast<SecretItem*>(link->data), boundCancellable(),
                                     &error))
            throw failure(error, "a second keyring item could not be deleted: ");
    }
}

}  // namespace vandrel
