#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include <qcoro/qcorotask.h>

namespace orvina {

// Runs a member coroutine of an object the composition root shares, with
// its arguments, holding the object for the whole run; nothing when the
// object is gone (a key the hotkey service still knows after the app's
// objects went).
template <class T, class... Params>
QCoro::Task<> runBound(std::weak_ptr<T> weak, QCoro::Task<> (T::*member)(Params...),
                       std::type_identity_t<Params>... args) {
    const std::shared_ptr<T> self = weak.lock();
    if (!self) co_return;
    co_await ((*self).*member)(std::move(args)...);
}

// That run, without arguments, as a key's action.
template <class T, QCoro::Task<> (T::*Member)()>
std::function<QCoro::Task<>()> boundAction(std::weak_ptr<T> object) {
    return [object = std::move(object)] { return runBound(object, Member); };
}

// A condition of a key, read on the object; false once it is gone.
template <class T, bool (T::*Member)() const>
std::function<bool()> boundCondition(std::weak_ptr<T> object) {
    return [object = std::move(object)] {
        const std::shared_ptr<T> self = object.lock();
        return self && ((*self).*Member)();
    };
}

}  // namespace orvina
