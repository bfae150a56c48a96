// A small C++ layer over the event logger's C interface: the data as a byte span and the
// texts as a list, so that no caller can forget the closing null pointer. C++17 and later.
//
//     tarvo::Log(1001, {"Pump 3 started", "Operator request"});
//     tarvo::Log(1003, texts);   // any container of const char*: a vector, a list, an array
//     tarvo::Log(1002, tarvo::kSystemLog, tarvo::Bytes(&pressure, sizeof pressure), {"Low"});
#ifndef TARVO_EVENTLOG_HPP
#define TARVO_EVENTLOG_HPP

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <type_traits>
#include <utility>

#include "tarvo_eventlog.h"

namespace tarvo {

// A pointer and a count of the elements behind it, seen but not owned: made from the pair, from
// an array, or from any container with data() and size() (std::vector, std::array, std::span).
template <class T>
class Span {
  public:
    constexpr Span() noexcept = default;
    constexpr Span(T* data, std::size_t size) noexcept : data_(data), size_(size) {}
    template <std::size_t N>
    constexpr Span(T (&array)[N]) noexcept : data_(array), size_(N) {}
    template <class Container,
              class = std::enable_if_t<
                  std::is_convertible_v<decltype(std::declval<const Container&>().data()), T*>>,
              class = decltype(std::declval<const Container&>().size())>
    constexpr Span(const Container& container) noexcept
        : data_(container.data()), size_(static_cast<std::size_t>(container.size())) {}

    constexpr T* data() const noexcept { return data_; }
    constexpr std::size_t size() const noexcept { return size_; }
    constexpr bool empty() const noexcept { return size_ == 0; }
    constexpr T* begin() const noexcept { return data_; }
    constexpr T* end() const noexcept { return data_ + size_; }

  private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

inline constexpr int16_t kPlain = 0;
inline constexpr int16_t kSystemLog = TARVO_EVENTLOG_KIND_SYSTEM_LOG;

// The raw bytes of any object or buffer.
inline Span<const std::byte> Bytes(const void* data, std::size_t size) {
    return {static_cast<const std::byte*>(data), size};
}

// Logs one event; the result is that of TarvoEventLog (1, 0, -1 or 3410). At most 64 texts
// are used; a null text is logged as the empty text.
inline int Log(uint32_t eventNumber, int16_t kind, Span<const std::byte> data,
               std::initializer_list<const char*> texts) {
    return TarvoEventLogTexts(eventNumber, kind, static_cast<uint32_t>(data.size()),
                              data.empty() ? nullptr : data.data(),
                              static_cast<int32_t>(texts.size()), texts.begin());
}

inline int Log(uint32_t eventNumber, int16_t kind, std::initializer_list<const char*> texts) {
    return Log(eventNumber, kind, {}, texts);
}

inline int Log(uint32_t eventNumber, std::initializer_list<const char*> texts) {
    return Log(eventNumber, kPlain, {}, texts);
}

namespace detail {

// Whether Texts is a container (or an array) whose elements are texts: begin() and end() give
// elements convertible to const char*.
template <class Texts, class = void>
struct IsTextContainer : std::false_type {};
template <class Texts>
struct IsTextContainer<Texts, std::void_t<decltype(std::begin(std::declval<const Texts&>()) !=
                                                   std::end(std::declval<const Texts&>()))>>
    : std::is_convertible<decltype(*std::begin(std::declval<const Texts&>())), const char*> {};

template <class Texts>
using IfTexts = std::enable_if_t<IsTextContainer<Texts>::value, int>;

}  // namespace detail

// The texts of any container of const char* (a vector, a std::array, a list, an array): the
// first 64 are taken, as the library takes no more.
template <class Texts, detail::IfTexts<Texts> = 0>
inline int Log(uint32_t eventNumber, int16_t kind, Span<const std::byte> data, const Texts& texts) {
    const char* taken[TARVO_EVENTLOG_MAX_TEXTS];
    int32_t count = 0;
    for (auto text = std::begin(texts); text != std::end(texts) && count < TARVO_EVENTLOG_MAX_TEXTS;
         ++text) {
        taken[count++] = *text;
    }
    return TarvoEventLogTexts(eventNumber, kind, static_cast<uint32_t>(data.size()),
                              data.empty() ? nullptr : data.data(), count, taken);
}

template <class Texts, detail::IfTexts<Texts> = 0>
inline int Log(uint32_t eventNumber, int16_t kind, const Texts& texts) {
    return Log(eventNumber, kind, {}, texts);
}

template <class Texts, detail::IfTexts<Texts> = 0>
inline int Log(uint32_t eventNumber, const Texts& texts) {
    return Log(eventNumber, kPlain, {}, texts);
}

inline void LogSystemError(const char* what, uint32_t errorCode) {
    TarvoEventLogWin32(what, errorCode);
}

// Opens the log (queue and banner) for its lifetime and closes it at the end.
class LogSession {
  public:
    LogSession() { TarvoEventLogOpen(); }
    ~LogSession() { TarvoEventLogClose(); }
    LogSession(const LogSession&) = delete;
    LogSession& operator=(const LogSession&) = delete;
};

}  // namespace tarvo

#endif  // TARVO_EVENTLOG_HPP
