#pragma once
// What the pipe relay (a Windows program of ours, run under Wine in the game's prefix) and our
// native program say to each other over their link. The relay owns the named pipe inside the
// prefix; the native side decides everything: when an instance of the pipe is made, what is
// written to its client and when it is closed. The relay reports what happens on the pipe.
//
// The link is a byte stream (an inherited socketpair, or a loopback TCP connection that begins
// with a one-time token line). Both ways it carries frames: a 9-byte header (kind, the number of
// the pipe instance the frame is about, and the payload's length, both little-endian) followed by
// the payload. The relay's first frame is Hello. Frames about an instance other than the current
// one are stale and dropped.
//
// Flow: bytes of the client reach the native side only as far as it has room for them. Each
// instance starts with kWindow bytes of room; the native side gives room back with Window frames
// as it consumes what it was sent. Native sends go one at a time: the next Send only after the
// relay answered Sent or SendFailed.
//
// Plain C++ without system headers: compiled into the relay (mingw-w64) and the native side.
#include <array>
#include <cstddef>
#include <cstdint>

namespace pipe_relay {

enum class FrameKind : std::uint8_t {
    // From the native side to the relay.
    Listen = 0x01,  // make the pipe's one instance and wait for a client on it
    Send = 0x02,    // write the payload to the client, as one pipe message
    Close = 0x03,   // disconnect the client (or stop waiting for one) and close the instance
    Window = 0x04,  // payload: 4 bytes, how many more bytes of the client there is room for

    // From the relay to the native side.
    Hello = 0x41,         // the relay is ready for frames; always the first frame
    Listening = 0x42,     // the instance exists and waits for a client
    ListenFailed = 0x43,  // payload: why the instance could not be made, as text
    Connected = 0x44,     // a client connected to the instance
    Received = 0x45,      // payload: bytes the client wrote
    Sent = 0x46,          // the last Send went out whole
    SendFailed = 0x47,    // payload: why the last Send did not go out, as text
    Gone = 0x48,          // the client closed its end, or its pipe broke
};

struct FrameHeader {
    FrameKind kind{};
    std::uint32_t instance = 0;
    std::uint32_t length = 0;
};

constexpr std::size_t kHeaderSize = 9;
// No frame carries more; a longer send is split into several frames.
constexpr std::uint32_t kMaxPayload = 1u << 20;
// Room for the client's bytes that every instance starts with.
constexpr std::uint32_t kWindow = 1u << 20;

// What the relay writes on its standard output when it cannot use the inherited descriptor, and
// the token line's length on the loopback link (the token as hexadecimal digits, then LF).
constexpr char kLoopbackRequest[] = "loopback\n";
constexpr std::size_t kTokenBytes = 32;
constexpr std::size_t kTokenLineSize = kTokenBytes * 2 + 1;

inline void PutUint32(char* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

inline std::uint32_t GetUint32(const char* in) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    }
    return value;
}

inline std::array<char, kHeaderSize> EncodeHeader(const FrameHeader& header) {
    std::array<char, kHeaderSize> bytes{};
    bytes[0] = static_cast<char>(header.kind);
    PutUint32(bytes.data() + 1, header.instance);
    PutUint32(bytes.data() + 5, header.length);
    return bytes;
}

inline FrameHeader DecodeHeader(const char* bytes) {
    return {static_cast<FrameKind>(static_cast<unsigned char>(bytes[0])), GetUint32(bytes + 1),
            GetUint32(bytes + 5)};
}

}  // namespace pipe_relay
