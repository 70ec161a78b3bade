#pragma once
// Method pointers: an object plus a member function (or a callable with an identity).
// Two delegates are equal when they name the same method of the same object, so a
// handler can be unregistered with the same expression that registered it.

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <type_traits>

inline unsigned long long NextDelegateSerial()
{
    static std::atomic<unsigned long long> serial{0};
    return ++serial;
}

template <class Sig>
class TMethod;

template <class R, class... A>
class TMethod<R(A...)> {
public:
    TMethod() = default;
    TMethod(std::nullptr_t) {}

    // obj->method(args...)
    template <class C, class M>
        requires std::is_member_function_pointer_v<M>
    TMethod(C* obj, M method)
        : FCall([obj, method](A... args) -> R { return (obj->*method)(std::forward<A>(args)...); }),
          FObject(obj)
    {
        static_assert(sizeof(M) <= sizeof(FCode), "member function pointer too wide");
        std::memcpy(FCode.data(), &method, sizeof(M));
    }

    // A callable whose identity is (object, tag): e.g. a lambda standing for one method
    // of one object. Delegates made with the same pair compare equal.
    template <class F>
    static TMethod Bind(const void* object, const void* tag, F&& call)
    {
        TMethod m;
        m.FCall = std::forward<F>(call);
        m.FObject = object;
        std::memcpy(m.FCode.data(), &tag, sizeof(tag));
        return m;
    }

    // A callable without identity of its own: equal to itself and its copies only.
    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, TMethod> && std::is_invocable_r_v<R, F, A...>)
    static TMethod FromCallable(F&& call)
    {
        TMethod m;
        m.FCall = std::forward<F>(call);
        const unsigned long long id = NextDelegateSerial();
        std::memcpy(m.FCode.data(), &id, sizeof(id));
        return m;
    }

    R operator()(A... args) const { return FCall(std::forward<A>(args)...); }
    explicit operator bool() const { return static_cast<bool>(FCall); }
    bool Assigned() const { return static_cast<bool>(FCall); }
    const void* Object() const { return FObject; }

    friend bool operator==(const TMethod& a, const TMethod& b)
    {
        if (!a.FCall || !b.FCall)
            return !a.FCall && !b.FCall;
        return a.FObject == b.FObject && a.FCode == b.FCode;
    }

private:
    std::function<R(A...)> FCall;
    const void* FObject = nullptr;
    std::array<unsigned char, 2 * sizeof(void*)> FCode{};
};

class QObject;
using TObject = QObject;
using TNotifyEvent = TMethod<void(TObject* Sender)>;
