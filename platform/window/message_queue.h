#pragma once
// MessageQueue: a MessageTarget that keeps posted messages in arrival order until its owner
// takes them. For programs without a window (command-line tools) and for tests.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/window/message_target.h"

namespace velvica {

struct PostedMessage {
    std::uint32_t message = 0;
    std::uintptr_t wparam = 0;
    std::intptr_t lparam = 0;

    friend bool operator==(const PostedMessage&, const PostedMessage&) = default;
};

class MessageQueue final : public MessageTarget {
public:
    MessageQueue() = default;
    ~MessageQueue() = default;
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    bool PostMessage(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override;

    // Takes the oldest message, waiting up to `timeoutMs` milliseconds for one (0: only
    // looks). No value when none came in time.
    std::optional<PostedMessage> Take(std::uint32_t timeoutMs);
    // The number of messages waiting.
    std::size_t Size() const;

private:
    mutable std::mutex lock_;
    std::condition_variable posted_;
    std::deque<PostedMessage> messages_;
};

}  // namespace velvica
