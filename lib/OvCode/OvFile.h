// OvFile: an open file with byte, 16-bit and block input and output over a POSIX descriptor, or a
// counting sink that only adds up the bytes written to it (and, asked to, keeps them in memory). A file opened for reading only reads ahead
// in large blocks, so the many small reads and skips of a GIF stream cost no system call each;
// positions, results and errors are those of reading the descriptor directly.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "OvCode/OvErrorCode.h"
#include "OvCode/OvFileLocator.h"

// Copies share the descriptor, its position and the bytes read ahead; destroying a copy never closes
// the descriptor, only Close does (which leaves an adopted descriptor where reading stopped).
class OvFile : public OvFileLocator {
public:
    static constexpr std::uint16_t ModeRead = 1;
    static constexpr std::uint16_t ModeWrite = 2;
    static constexpr std::uint16_t ModeCount = 4;
    // With a counting sink: the bytes written are kept in memory as well as counted.
    static constexpr std::uint16_t ModeKeep = 8;

    static constexpr int SeekBegin = 0;
    static constexpr int SeekCurrent = 1;
    static constexpr int SeekEnd = 2;

    // Mode 1 reads, 2 creates or truncates for writing, 3 reads and writes an existing file,
    // 6 is the counting sink, 14 the counting sink that keeps its bytes. A nonzero handle is adopted instead of opening the path.
    // Mode 1 opens only a regular file, and never waits: a folder, FIFO, socket or device is refused
    // with errWrongMode.
    void Open(std::uint16_t mode, std::uint8_t closeHandle, std::int32_t handle);
    void Close();

    // Returns the number of bytes read; a short read of at least one byte is accepted.
    std::uint32_t Read(void* buffer, std::uint32_t count);
    void Write(const void* buffer, std::uint32_t count);
    std::uint8_t ReadByte();
    std::uint16_t ReadWord();
    void WriteByte(std::uint8_t value);
    void WriteWord(std::uint16_t value);

    std::uint32_t Tell();
    void Seek(int origin, std::int32_t offset);
    std::uint32_t Size();

    std::uint8_t IsOpen() const { return isOpen; }
    std::uint16_t GetMode() const { return mode; }
    std::uint32_t GetBytesWritten() const { return bytesWritten; }
    std::int32_t GetHandle() const { return handle; }
    // What a keeping counting sink holds, handed over; like the count, it stays after Close until the
    // next Open.
    std::vector<std::uint8_t> TakeKeptBytes() { return std::exchange(keptBytes, {}); }

    // The runtime-library error number of a failed open, and of any other failed descriptor
    // operation, as the error code raised for it.
    static OvError MapOpenErrorNumber(int errorNumber);
    static OvError MapErrorNumber(int errorNumber);

protected:
    std::uint8_t isOpen = 0;
    std::uint16_t mode = 0;
    std::uint32_t bytesWritten = 0;
    std::int32_t handle = 0;
    std::uint8_t closeHandle = 0;

private:
    // Bytes taken from the descriptor but not yet handed out: begin to end of bytes.
    struct ReadAhead {
        std::vector<std::uint8_t> bytes;
        std::size_t begin = 0;
        std::size_t end = 0;
        std::size_t Unread() const { return end - begin; }
    };

    std::uint32_t TakeReadAhead(std::uint8_t* buffer, std::uint32_t count);
    std::uint32_t ReadDescriptor(void* buffer, std::uint32_t count, std::uint32_t alreadyTaken);
    bool SeekWithinReadAhead(int origin, std::int32_t offset);
    void DropReadAhead();

    std::shared_ptr<ReadAhead> readAhead;
    std::vector<std::uint8_t> keptBytes;

    bool IsCountingSink() const;
    void RequireOpen() const;
    void RequireMode(std::uint16_t flag) const;
    std::int32_t OpenPath(std::uint16_t openMode) const;
    std::int32_t OpenForReading() const;
};
