#pragma once

#include <QString>
#include <QTimer>

#include <map>
#include <memory>

#include <qcoro/qcorosignal.h>

#include "platform/auth/token_store.h"

namespace orvina::test {

// An in-memory keyring that can be told not to answer, or to refuse.
class FakeKeyring final : public platform::Keyring {
public:
    struct State {
        Status mode = Status::Ok;  // Ok: works; Unavailable or Refused: every call answers so
        std::map<QString, QString> entries;
        int calls = 0;
        // While set, a write waits for this timer to fire (a prompt the
        // user has not answered yet).
        QTimer* holdWrites = nullptr;
    };
    explicit FakeKeyring(std::shared_ptr<State> state) : _state(std::move(state)) {}

    QCoro::Task<Entry> read(QString key) override {
        ++_state->calls;
        if (_state->mode != Status::Ok) co_return Entry{_state->mode, {}};
        const auto it = _state->entries.find(key);
        if (it == _state->entries.end()) co_return Entry{Status::NotFound, {}};
        co_return Entry{Status::Ok, it->second};
    }
    QCoro::Task<Status> write(QString key, QString value) override {
        ++_state->calls;
        if (QTimer* hold = _state->holdWrites) co_await qCoro(hold, &QTimer::timeout);
        if (_state->mode != Status::Ok) co_return _state->mode;
        _state->entries[key] = value;
        co_return Status::Ok;
    }
    QCoro::Task<Status> remove(QString key) override {
        ++_state->calls;
        if (_state->mode != Status::Ok) co_return _state->mode;
        _state->entries.erase(key);
        co_return Status::Ok;
    }

private:
    std::shared_ptr<State> _state;
};

// A token store in memory, shared by the instances of one test so a new
// instance over it behaves as the program after a restart.
class MemoryTokenStore final : public platform::TokenStore {
public:
    // While *failure is set, every save fails so and keeps nothing.
    using Failure = std::shared_ptr<std::optional<platform::TokenSaveOutcome>>;
    explicit MemoryTokenStore(std::shared_ptr<std::optional<QString>> slot, Failure failure = nullptr)
        : _slot(std::move(slot)), _failure(std::move(failure)) {}
    QCoro::Task<std::optional<QString>> load() override { co_return std::optional<QString>(*_slot); }
    QCoro::Task<platform::TokenSaveOutcome> save(QString token) override {
        if (_failure && *_failure) {
            platform::TokenSaveOutcome outcome = **_failure;  // a copy: co_return moves from what it is given
            co_return outcome;
        }
        *_slot = token;
        co_return platform::TokenSaveOutcome{};
    }
    QCoro::Task<> clear() override {
        _slot->reset();
        co_return;
    }

private:
    std::shared_ptr<std::optional<QString>> _slot;
    Failure _failure;
};

}  // namespace orvina::test
