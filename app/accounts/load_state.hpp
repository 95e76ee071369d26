// The state of a request whose result is shown: not asked yet, in flight, its value, or the
// text of its failure.
#pragma once

#include <QString>
#include <optional>
#include <utility>

namespace vandrel {

template <typename Value>
class LoadState {
public:
    enum class Kind { idle, loading, loaded, failed };

    LoadState() = default;
    static LoadState idle() { return LoadState(); }
    static LoadState loading() { return LoadState(Kind::loading, std::nullopt, {}); }
    // In flight again, still showing the value of the last answer until the new one.
    static LoadState reloading(Value previous) {
        return LoadState(Kind::loading, std::move(previous), {});
    }
    static LoadState loaded(Value value) { return LoadState(Kind::loaded, std::move(value), {}); }
    static LoadState failed(QString message) {
        return LoadState(Kind::failed, std::nullopt, std::move(message));
    }

    Kind kind() const { return kind_; }
    bool isLoaded() const { return kind_ == Kind::loaded; }
    // The value when loaded (or the previous one while reloading), else nothing.
    const std::optional<Value>& value() const { return value_; }
    // The user-visible text when failed, else empty.
    const QString& message() const { return message_; }

    bool operator==(const LoadState&) const = default;

private:
    LoadState(Kind kind, std::optional<Value> value, QString message)
        : kind_(kind), value_(std::move(value)), message_(std::move(message)) {}

    Kind kind_ = Kind::idle;
    std::optional<Value> value_;
    QString message_;
};

}  // namespace vandrel
