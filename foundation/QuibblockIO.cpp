// TBlockSocket: sending, receiving, the line buffer, streams and the
// bandwidth limit.
#include <sys/ioctl.h>

#include <algorithm>
#include <cstring>

#include "foundation/Quibblock.h"
#include "foundation/Quibutil.h"
#include "platform/Streams.h"

namespace vrel {

namespace {

// The most one packet takes from the platform (what WaitingData reports at most).
constexpr int kMaxPacket = 65536;

// Puts the lowest byte first whatever the byte order of the machine, because it shifts the value
// and never looks at its memory: 0x01020304 becomes the bytes 04 03 02 01.
RawByteString LittleEndian32(std::uint32_t v) {
    RawByteString s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// Same shifts as LittleEndian32 but filled from the end, so 0x01020304 becomes 01 02 03 04.
RawByteString BigEndian32(std::uint32_t v) {
    RawByteString s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(3 - i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// Reads bytes 0 to 3 without a length check, so callers make sure of four bytes first. The cast to
// unsigned char keeps a byte such as 0xFF from being sign-extended over the bytes already
// gathered.
std::uint32_t ReadLittleEndian32(const RawByteString& s) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
    return v;
}

std::uint32_t ReadBigEndian32(const RawByteString& s) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
    return v;
}

}  // namespace

// ---- Bandwidth ---------------------------------------------------------------

void TBlockSocket::LimitBandwidth(int Length, int MaxB, std::uint32_t& Next) {
    // A limit of zero or less means no limit, and Next is then left as it was.
    if (StopFlag || MaxB <= 0) return;
    const std::uint32_t now = MillisecondTicks();
    if (now < Next) {
        const std::uint32_t d = Next - now;
        DoStatus(HR_Wait, std::to_string(d));
        // The odd remainder is slept first and the rest in slices of 250 ms, so that StopFlag is
        // looked at between slices. A wait of 620 ms is 120 ms followed by two slices.
        SleepMilliseconds(static_cast<int>(d % 250));
        for (std::uint32_t i = 0; i < d / 250; ++i) {
            if (StopFlag) break;
            SleepMilliseconds(250);
        }
    }
    // Books the time this transfer is worth, which the next call waits out: 5000 bytes at 10000
    // bytes a second put Next 500 ms ahead. The clock is read again because the sleep above has
    // moved it.
    Next = MillisecondTicks() + static_cast<std::uint32_t>(static_cast<double>(Length) / MaxB * 1000.0);
}

// ---- Sending -----------------------------------------------------------------

int TBlockSocket::SendBuffer(const void* Buffer, int Length) {
    // Returns the bytes the platform took, which is less than Length when an error ends the loop
    // early. The monitor is shown the whole buffer once, before the first piece goes out.
    if (TestStopFlag()) return 0;
    DoMonitor(true, Buffer, Length);
    const char* p = static_cast<const char*>(Buffer);
    // With a deadline a send takes what the platform accepts at once and
    // waits (within the deadline) for room: a blocking send restarts its own
    // time-out whenever the peer takes a little, so a peer reading slowly
    // could stretch it without end.
    const int flags = deadline_ != 0 ? MSG_DONTWAIT : 0;
    int sent = 0;
    while (sent < Length) {
        const int piece = std::min(Length - sent, SendMaxChunk);
        // Without this a SendMaxChunk of zero or less would keep the loop running with nothing
        // sent.
        if (piece <= 0) break;
        LimitBandwidth(piece, MaxSendBandwidth, nextSend_);
        int r = sock::Send(socket_, p + sent, piece, flags);
        SockCheck(r);
        if (lastError_ == WSAEWOULDBLOCK && !nonBlockMode_ && flags == 0) {
            // A blocking send gives up only when its send time-out (the
            // SOT_SendTimeout option) ran out with the peer taking nothing:
            // waiting again would double the time-out.
            lastError_ = WSAETIMEDOUT;
        } else if (lastError_ == WSAEWOULDBLOCK) {
            // Reached on a non-blocking socket or under a deadline: wait for room, then offer the
            // same piece once more. If no room appears within NonblockSendTimeout, the send ends
            // as timed out.
            if (CanWrite(NonblockSendTimeout)) {
                r = sock::Send(socket_, p + sent, piece, flags);
                SockCheck(r);
                if (lastError_ == WSAEWOULDBLOCK) {
                    // Room was reported and taken by nothing yet: wait again.
                    lastError_ = 0;
                    // With r at zero the additions below change nothing, and the loop offers the
                    // same bytes again.
                    r = 0;
                }
            } else {
                lastError_ = WSAETIMEDOUT;
            }
        }
        // Must come before the additions: after a failure r is not a byte count.
        if (lastError_ != 0) break;
        // The platform may take only part of a piece, so the next one starts right behind what was
        // really taken.
        sent += r;
        sendCounter_ += static_cast<std::uint64_t>(r);
        if (OnStatus) DoStatus(HR_WriteCount, std::to_string(r));
    }
    ExceptCheck();
    return sent;
}

void TBlockSocket::SendByte(std::uint8_t Data) {
    const char c = static_cast<char>(Data);
    SendBuffer(&c, 1);
}

void TBlockSocket::SendString(const RawByteString& Data) {
    SendBuffer(Data.data(), static_cast<int>(Data.size()));
}

void TBlockSocket::SendInteger(int Data) { SendString(LittleEndian32(static_cast<std::uint32_t>(Data))); }

void TBlockSocket::SendBlock(const RawByteString& Data) {
    // Count and data are joined first so that both pass through a single SendBuffer call. Five
    // bytes of data go out as 05 00 00 00 followed by the data, the form RecvBlock reads.
    SendString(LittleEndian32(static_cast<std::uint32_t>(Data.size())) + Data);
}

void TBlockSocket::SendStreamData(TStream& Stream, bool WithCount, bool BigEndianCount) {
    // Counts from the current position, not from the start of the stream, and is taken before the
    // loop begins reading.
    const std::int64_t remaining = Stream.Size() - Stream.Position();
    bool first = true;
    for (;;) {
        RawByteString piece = ReadBytesFromStream(Stream, SendMaxChunk);
        if (piece.empty()) break;
        if (first && WithCount) {
            const auto count = static_cast<std::uint32_t>(remaining);
            // The count travels in front of the first piece instead of in a send of its own. That
            // piece may then exceed SendMaxChunk by four bytes, which SendBuffer splits again.
            piece.insert(0, BigEndianCount ? BigEndian32(count) : LittleEndian32(count));
        }
        first = false;
        SendString(piece);
        if (lastError_ != 0) break;
    }
}

void TBlockSocket::SendStreamRaw(TStream& Stream) { SendStreamData(Stream, false, false); }
void TBlockSocket::SendStream(TStream& Stream) { SendStreamData(Stream, true, false); }
void TBlockSocket::SendStreamIndy(TStream& Stream) { SendStreamData(Stream, true, true); }

int TBlockSocket::SendBufferTo(const void* Buffer, int Length) {
    if (TestStopFlag()) return 0;
    LimitBandwidth(Length, MaxSendBandwidth, nextSend_);
    // One call is one datagram, so there is no loop for a remainder as in SendBuffer. The
    // destination is remoteSin_, which a successful RecvBufferFrom sets to the sender, so a reply
    // goes back to whoever wrote last.
    const int r = sock::SendTo(socket_, Buffer, Length, 0, remoteSin_);
    SockCheck(r);
    ExceptCheck();
    if (r > 0) {
        sendCounter_ += static_cast<std::uint64_t>(r);
        if (OnStatus) DoStatus(HR_WriteCount, std::to_string(r));
    }
    return r;
}

// ---- Receiving one buffer ------------------------------------------------------

int TBlockSocket::AfterReceive(void* Buffer, int Count) {
    // The counter, the status event and the monitor get the bytes as they came from the platform.
    // The read filter runs last, and its result is the count that callers go on with, so it can
    // differ from what was counted.
    recvCounter_ += static_cast<std::uint64_t>(Count);
    if (OnStatus) DoStatus(HR_ReadCount, std::to_string(Count));
    DoMonitor(false, Buffer, Count);
    return DoReadFilter(Buffer, Count);
}

int TBlockSocket::RecvBuffer(void* Buffer, int Length) {
    if (TestStopFlag()) return 0;
    // The limit is charged with the Length asked for, since the received count is not known yet.
    // PullPacket therefore asks for no more than NetworkPacketSize reported.
    LimitBandwidth(Length, MaxRecvBandwidth, nextRecv_);
    int r = sock::Recv(socket_, Buffer, Length, 0);
    if (r == 0)
        lastError_ = WSAECONNRESET;  // the peer closed the connection
    else
        SockCheck(r);
    ExceptCheck();
    if (r > 0) r = AfterReceive(Buffer, r);
    return r;
}

int TBlockSocket::RecvBufferFrom(void* Buffer, int Length) {
    if (TestStopFlag()) return 0;
    TVarSin from;
    int r = sock::RecvFrom(socket_, Buffer, Length, 0, from);
    SockCheck(r);
    // A failed receive leaves the former remote address in place. Zero is accepted here, since an
    // empty datagram is valid and does not mean a closed connection.
    if (r >= 0) remoteSin_ = from;
    ExceptCheck();
    if (r > 0) {
        recvCounter_ += static_cast<std::uint64_t>(r);
        if (OnStatus) DoStatus(HR_ReadCount, std::to_string(r));
        DoMonitor(false, Buffer, r);
    }
    return r;
}

int TBlockSocket::PeekBuffer(void* Buffer, int Length) {
    // MSG_PEEK leaves the bytes queued, so they are neither counted nor shown to the monitor here;
    // that happens when they are really received.
    const int r = sock::Recv(socket_, Buffer, Length, MSG_PEEK);
    SockCheck(r);
    ExceptCheck();
    return r;
}

// A result of 0 may be a real zero byte or mean that nothing was read; after a time-out lastError_
// tells the two apart.
std::uint8_t TBlockSocket::PeekByte(int Timeout) {
    std::uint8_t b = 0;
    if (CanRead(Timeout)) {
        if (PeekBuffer(&b, 1) <= 0) b = 0;
    } else {
        lastError_ = WSAETIMEDOUT;
    }
    ExceptCheck();
    return b;
}

int TBlockSocket::WaitingData() {
    int x = 0;
    if (sock::IoctlSocket(socket_, FIONREAD, &x) != 0) return 0;
    // Caps the report, so 100000 waiting bytes are given as 65536 and the rest is found by a later
    // call. This also bounds how far PullPacket grows the line buffer for one packet.
    return std::clamp(x, 0, kMaxPacket);
}

int TBlockSocket::WaitingDataEx() {
    const int buffered = LineBufferLength();
    return buffered > 0 ? buffered : WaitingData();
}

// ---- Packets and the line buffer ---------------------------------------------

int TBlockSocket::NetworkPacketSize(int Timeout) {
    // Asking before waiting spares a CanRead call when data is already there.
    int x = WaitingData();
    if (x > 0) return x;
    if (!CanRead(Timeout)) {
        lastError_ = WSAETIMEDOUT;
        return 0;
    }
    x = WaitingData();
    if (x == 0) lastError_ = WSAECONNRESET;  // readable with nothing waiting: closed
    return std::max(x, 0);
}

// The direct path through ReceiveAvailable applies no bandwidth limit and tests for a stop only
// after a wait. With a receive limit, an active heartbeat or a raised StopFlag, PullPacket goes
// through NetworkPacketSize and RecvBuffer instead.
bool TBlockSocket::CanReceiveWithoutWaiting() {
    return socket_ != -1 && MaxRecvBandwidth <= 0 && !(OnHeartbeat && HeartbeatRate != 0) && !StopFlag;
}

int TBlockSocket::RecvBufferNow(void* Buffer, int Length, bool AfterWait) {
    // MSG_DONTWAIT affects this one call only; the mode of the socket stays as it is. A result of
    // -1 with lastError_ untouched tells ReceiveAvailable that nothing has arrived yet, while a
    // closed connection gives 0 with lastError_ set.
    const int r = sock::Recv(socket_, Buffer, Length, MSG_DONTWAIT);
    if (r < 0 && sock::WSAGetLastError() == WSAEWOULDBLOCK) {
        if (!AfterWait) return -1;
        lastError_ = WSAECONNRESET;  // readable with nothing waiting: closed
        return 0;
    }
    if (r == 0)
        lastError_ = WSAECONNRESET;
    else
        SockCheck(r);
    ExceptCheck();
    return r > 0 ? AfterReceive(Buffer, r) : 0;
}

int TBlockSocket::ReceiveAvailable(char* Buffer, int Length, int Timeout) {
    // One receive that does not wait takes what is waiting, as much as the
    // query of WaitingData and a receive of that count would.
    int r = RecvBufferNow(Buffer, Length, false);
    // Both tests are needed: only "nothing there yet" leads to a wait, whereas a receive that
    // failed has set lastError_ and must not be tried again.
    if (r < 0 && lastError_ == 0) {
        if (!CanRead(Timeout)) {
            lastError_ = WSAETIMEDOUT;
            return 0;
        }
        if (TestStopFlag()) return 0;
        r = RecvBufferNow(Buffer, Length, true);
    }
    return std::max(r, 0);
}

// Fetches at most one packet. With FromBuffer nothing is received and only the leftover half of a
// line end is dealt with. The result counts bytes placed in Direct; it is 0 when they went to the
// line buffer, so callers judge success by lastError_ and the buffer length.
int TBlockSocket::PullPacket(int Timeout, bool FromBuffer, char* Direct, int Room) {
    ResetLastError();
    // Marks where the bytes not yet checked for a leftover CR or LF begin: at the head for
    // buffered data, behind the unconsumed bytes for a new packet.
    std::size_t start = lineHead_;
    if (!FromBuffer) {
        // New bytes go after the unconsumed ones; drop what was consumed.
        if (lineHead_ > 0) {
            lineBuffer_.erase(0, lineHead_);
            lineHead_ = 0;
        }
        start = lineBuffer_.size();
        if (Direct) {
            // Straight into the caller's buffer, at most Room bytes of the
            // packet; what does not fit stays queued (in the platform, or in
            // the TLS plug-in) for the next read, so no byte is copied twice.
            int placed;
            if (CanReceiveWithoutWaiting()) {
                placed = ReceiveAvailable(Direct, std::min(Room, kMaxPacket), Timeout);
            } else {
                const int x = NetworkPacketSize(Timeout);
                placed = x > 0 ? std::max(RecvBuffer(Direct, std::min(x, Room)), 0) : 0;
            }
            if (ConvertLineEnd && placed > 0) {
                // If one packet ended in "abc\r" and the next is "\ndef", the line already ended
                // at the CR, so the LF is dropped and "def" remains. Lowering placed keeps the
                // caller's running total right; a packet of just "\n" gives 0.
                if ((lastCR_ && Direct[0] == '\n') || (lastLF_ && Direct[0] == '\r'))
                    std::memmove(Direct, Direct + 1, static_cast<std::size_t>(--placed));
                lastCR_ = false;
                lastLF_ = false;
            }
            ExceptCheck();
            return placed;
        }
        const int x = NetworkPacketSize(Timeout);
        if (x > 0) {
            // Makes room for the announced bytes, then cuts back to what RecvBuffer returned,
            // since a failure or the read filter can leave fewer. Without the cut, filler zeros
            // would pass for received data.
            lineBuffer_.resize(start + static_cast<std::size_t>(x));
            const int r = RecvBuffer(&lineBuffer_[start], x);
            lineBuffer_.resize(start + static_cast<std::size_t>(std::max(r, 0)));
        }
    }
    // A lone CR or LF ended the previous line: its partner may open this packet.
    if (ConvertLineEnd && lineBuffer_.size() > start) {
        const char c = lineBuffer_[start];
        if ((lastCR_ && c == '\n') || (lastLF_ && c == '\r')) {
            // At the head the byte is skipped by moving the index, with no shifting. Behind
            // unconsumed bytes it has to be cut out, because those must stay.
            if (start == lineHead_)
                ++lineHead_;
            else
                lineBuffer_.erase(start, 1);
        }
        // Cleared only once a byte has been looked at: while nothing has arrived, the partner may
        // still be on its way.
        lastCR_ = false;
        lastLF_ = false;
    }
    ExceptCheck();
    return 0;
}

RawByteString TBlockSocket::TakeLineBuffer(std::size_t Count) {
    RawByteString result;
    // When the whole untouched buffer is wanted it is handed over by swapping, without a copy.
    // Otherwise Count is cut to the unconsumed bytes, which is why RecvPacket may pass the full
    // buffer size even with a head above zero.
    if (lineHead_ == 0 && Count >= lineBuffer_.size()) {
        result.swap(lineBuffer_);
    } else {
        Count = std::min(Count, static_cast<std::size_t>(LineBufferLength()));
        result.assign(lineBuffer_, lineHead_, Count);
        lineHead_ += Count;
    }
    if (lineHead_ >= lineBuffer_.size()) ClearLineBuffer();
    return result;
}

RawByteString TBlockSocket::RecvPacket(int Timeout) {
    const bool fromBuffer = LineBufferLength() > 0;
    if (!fromBuffer) ClearLineBuffer();
    // Buffered bytes are returned alone, without touching the network; a new packet is received
    // only when there are none.
    PullPacket(Timeout, fromBuffer);
    return TakeLineBuffer(lineBuffer_.size());
}

// Returns the text before Terminator and consumes the terminator too. If none is found, the bytes
// stay in the line buffer, so a later call can go on with them after a time-out.
RawByteString TBlockSocket::RecvTerminated(int Timeout, const RawByteString& Terminator) {
    ResetLastError();
    if (Terminator.empty()) return {};
    const bool mixed = ConvertLineEnd && Terminator == "\r\n";
    // Counted from lineHead_ because PullPacket may move the unconsumed bytes to the front of the
    // buffer between passes; an absolute index would then be wrong.
    std::size_t scanFrom = 0;  // offset (from lineHead_) below which no terminator starts
    std::size_t termPos = 0;
    std::size_t termLength = 0;
    bool found = false;
    bool firstPass = true;
    int timeout = Timeout;
    for (;;) {
        const std::uint32_t started = MillisecondTicks();
        // Only the first pass may be content with buffered bytes. Later passes have already
        // searched them and must receive more, or the loop would never advance.
        PullPacket(timeout, firstPass && LineBufferLength() > 0);
        firstPass = false;
        if (lastError_ != 0) break;
        const char* data = lineBuffer_.data() + lineHead_;
        const std::size_t length = static_cast<std::size_t>(LineBufferLength());
        if (mixed) {
            for (std::size_t i = scanFrom; i < length; ++i) {
                const char c = data[i];
                if (c != '\r' && c != '\n') continue;
                found = true;
                termPos = i;
                const char partner = c == '\r' ? '\n' : '\r';
                // Either order counts as one line end, so CR LF and LF CR are consumed together. A
                // single CR or LF ends the line at once, without waiting for a partner; the flags
                // let the next PullPacket drop it if it comes.
                if (i + 1 < length && data[i + 1] == partner) {
                    termLength = 2;
                } else {
                    termLength = 1;
                    lastCR_ = c == '\r';
                    lastLF_ = c == '\n';
                }
                break;
            }
            scanFrom = length;
        } else {
            const std::string_view view(data, length);
            const std::size_t p = view.find(Terminator, scanFrom);
            if (p != std::string_view::npos) {
                found = true;
                termPos = p;
                termLength = Terminator.size();
            } else {
                // Keeps the tail that may hold the start of a terminator split over two packets.
                // With a terminator of 4 bytes and 10 bytes searched, the next search starts at 7.
                scanFrom = length >= Terminator.size() ? length - Terminator.size() + 1 : 0;
            }
        }
        if (MaxLineLength != 0 && length > static_cast<std::size_t>(MaxLineLength)) {
            lastError_ = WSAENOBUFS;
            break;
        }
        if (found) break;
        // Without InterPacketTimeout the time-out covers the whole call: of 1000 ms, a pass that
        // took 300 leaves 700. With it, each packet gets the full time again.
        if (!InterPacketTimeout) {
            timeout -= static_cast<int>(TickSpan(started, MillisecondTicks()));
            if (timeout <= 0) {
                lastError_ = WSAETIMEDOUT;
                break;
            }
        }
    }
    RawByteString result;
    if (found) {
        result = TakeLineBuffer(termPos);
        // The text is taken first, which puts the head on the terminator; this second call throws
        // that away.
        TakeLineBuffer(termLength);
    }
    ExceptCheck();
    return result;
}

RawByteString TBlockSocket::RecvString(int Timeout) {
    RawByteString s = RecvTerminated(Timeout, "\r\n");
    // Text that came along with an error is not handed out as a line.
    if (lastError_ != 0) s.clear();
    return s;
}

RawByteString TBlockSocket::RecvStringLimited(int Timeout, int MaxLength) {
    // RecvTerminated bounds the bytes it holds, not the line: a short line
    // followed by others in the same packet must still pass. The buffer may
    // hold a line of MaxLength bytes plus one more packet before it can be
    // judged; the line itself is checked afterwards.
    const int savedMax = MaxLineLength;
    const bool savedInterPacket = InterPacketTimeout;
    MaxLineLength = MaxLength + kMaxPacket;
    InterPacketTimeout = false;
    // The countdown is on here, so a time-out of zero would end the call after the first pass
    // without a terminator; it is raised to 1.
    RawByteString s = RecvTerminated(std::max(Timeout, 1), "\r\n");
    MaxLineLength = savedMax;
    InterPacketTimeout = savedInterPacket;
    if (lastError_ == 0 && s.size() > static_cast<std::size_t>(MaxLength)) SetLastError(WSAENOBUFS);
    if (lastError_ != 0) s.clear();
    return s;
}

// ---- Exact counts --------------------------------------------------------------

template <typename Sink>
int TBlockSocket::RecvExact(int Len, int Timeout, char* Direct, Sink&& sink, bool OnePacket) {
    ResetLastError();
    if (Len <= 0) return 0;
    int copied = 0;
    int timeout = Timeout;
    for (;;) {
        const std::uint32_t started = MillisecondTicks();
        const bool fromBuffer = LineBufferLength() > 0;
        if (!fromBuffer) ClearLineBuffer();
        const int placed = PullPacket(timeout, fromBuffer, Direct ? Direct + copied : nullptr, Len - copied);
        copied += placed;
        // What does not fit stays in the line buffer for the next read.
        const int take = std::min(LineBufferLength(), Len - copied);
        if (take > 0) {
            // The sink gets the offset reached so far, so that buffered bytes land just behind
            // those already delivered.
            sink(lineBuffer_.data() + lineHead_, take, copied);
            lineHead_ += static_cast<std::size_t>(take);
            if (lineHead_ >= lineBuffer_.size()) ClearLineBuffer();
            copied += take;
        }
        // After an error, the return value still counts what arrived before it. OnePacket stops
        // after a single pull, however little it gave.
        if (lastError_ != 0 || copied >= Len || OnePacket) break;
        if (!InterPacketTimeout) {
            timeout -= static_cast<int>(TickSpan(started, MillisecondTicks()));
            if (timeout <= 0) {
                lastError_ = WSAETIMEDOUT;
                break;
            }
        }
    }
    return copied;
}

namespace {

// A RecvExact sink that copies into the caller's buffer.
auto CopyInto(char* out) {
    return [out](const char* data, int n, int offset) { std::memcpy(out + offset, data, static_cast<std::size_t>(n)); };
}

}  // namespace

int TBlockSocket::RecvBufferEx(void* Buffer, int Len, int Timeout) {
    char* out = static_cast<char*>(Buffer);
    // The same pointer serves as Direct and as the target of the sink, so both kinds of bytes
    // share one set of offsets.
    return RecvExact(Len, Timeout, out, CopyInto(out));
}

int TBlockSocket::RecvBufferSome(void* Buffer, int Len, int Timeout) {
    char* out = static_cast<char*>(Buffer);
    const int copied = RecvExact(Len, Timeout, out, CopyInto(out), true);
    // Unlike RecvBufferEx, which returns a partial count on error, this gives 0.
    return lastError_ != 0 ? 0 : copied;
}

RawByteString TBlockSocket::RecvBufferStr(int Len, int Timeout) {
    RawByteString result;
    if (Len < 1) return result;
    // Grows with what arrives, so a length announced by the peer cannot make
    // us allocate memory that never gets filled.
    RecvExact(Len, Timeout, nullptr,
              [&result](const char* data, int n, int) { result.append(data, static_cast<std::size_t>(n)); });
    // A short result is dropped, and its bytes have already left the line buffer, so a repeated
    // call does not see them again.
    if (lastError_ != 0) result.clear();
    return result;
}

std::uint8_t TBlockSocket::RecvByte(int Timeout) {
    ResetLastError();
    // A new packet is pulled only when the buffer is empty; its remaining bytes stay there for
    // later reads.
    if (LineBufferLength() == 0) {
        ClearLineBuffer();
        PullPacket(Timeout, false);
    }
    std::uint8_t b = 0;
    if (lastError_ == 0 && LineBufferLength() > 0) {
        b = static_cast<std::uint8_t>(lineBuffer_[lineHead_++]);
        if (lineHead_ >= lineBuffer_.size()) ClearLineBuffer();
    }
    ExceptCheck();
    return b;
}

int TBlockSocket::RecvInteger(int Timeout) {
    const RawByteString s = RecvBufferStr(4, Timeout);
    // Failure gives 0, which is also a valid value, so callers such as RecvBlock look at
    // lastError_.
    if (lastError_ != 0 || s.size() < 4) return 0;
    return static_cast<int>(ReadLittleEndian32(s));
}

RawByteString TBlockSocket::RecvBlock(int Timeout) {
    const int length = RecvInteger(Timeout);
    if (lastError_ != 0) return {};
    return RecvBufferStr(length, Timeout);
}

// ---- Streams -----------------------------------------------------------------

void TBlockSocket::RecvStreamRaw(TStream& Stream, int Timeout) {
    for (;;) {
        const RawByteString s = RecvPacket(Timeout);
        // There is no length to stop at, so the loop ends with an error, and the peer closing the
        // connection is one. lastError_ is therefore set on return even when everything arrived.
        if (lastError_ != 0) break;
        WriteBytesToStream(Stream, s);
    }
}

void TBlockSocket::RecvStreamSize(TStream& Stream, int Timeout, std::int64_t Size) {
    if (SendMaxChunk <= 0 || Size <= 0) return;
    // Works in pieces so that no more than SendMaxChunk bytes are held for one write. With Size
    // 10000 and a chunk of 4096 that is two full pieces and a rest of 1808. Timeout applies to
    // each piece, and pieces written before a failure stay in Stream.
    const std::int64_t pieces = Size / SendMaxChunk;
    for (std::int64_t i = 0; i < pieces; ++i) {
        const RawByteString s = RecvBufferStr(SendMaxChunk, Timeout);
        if (lastError_ != 0) return;
        WriteBytesToStream(Stream, s);
    }
    const int rest = static_cast<int>(Size % SendMaxChunk);
    if (rest != 0) {
        const RawByteString s = RecvBufferStr(rest, Timeout);
        if (lastError_ != 0) return;
        WriteBytesToStream(Stream, s);
    }
}

void TBlockSocket::RecvStream(TStream& Stream, int Timeout) {
    const RawByteString s = RecvBufferStr(4, Timeout);
    if (lastError_ != 0 || s.size() < 4) return;
    // The unsigned count widens to 64 bits, so one above 2147483647 stays positive. Little-endian
    // matches SendStream.
    RecvStreamSize(Stream, Timeout, ReadLittleEndian32(s));
}

void TBlockSocket::RecvStreamIndy(TStream& Stream, int Timeout) {
    const RawByteString s = RecvBufferStr(4, Timeout);
    if (lastError_ != 0 || s.size() < 4) return;
    // Differs from RecvStream only in the byte order of the count, and pairs with SendStreamIndy.
    RecvStreamSize(Stream, Timeout, ReadBigEndian32(s));
}

}  // namespace vrel
