// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/crypto/SodiumLibrary.h"

#include <QByteArrayView>

#include <cstddef>
#include <memory>

namespace nimbral {

// Secret bytes in libsodium guarded memory (sodium_allocarray): guard pages around the buffer,
// no access between uses, wiped by sodium_free on release. Move-only; a moved-from or
// default-constructed object holds nothing.
//
// Access is scoped: read() and write() return guards that open the buffer (read-only or
// read-write) for their lifetime and close it again when the last one ends. Several readers
// may be open at once; a writer needs the buffer to be otherwise closed. Not thread-safe, like
// the rest of the core. The object must not be moved or destroyed while a guard is alive.
class GuardedBytes {
public:
    class ReadAccess {
    public:
        ~ReadAccess();
        ReadAccess(const ReadAccess&) = delete;
        ReadAccess& operator=(const ReadAccess&) = delete;

        const unsigned char* data() const { return _owner._data; }
        std::size_t size() const { return _owner._size; }
        QByteArrayView view() const {
            return QByteArrayView(_owner._data, static_cast<qsizetype>(_owner._size));
        }

    private:
        friend class GuardedBytes;
        explicit ReadAccess(const GuardedBytes& owner);
        const GuardedBytes& _owner;
    };

    class WriteAccess {
    public:
        ~WriteAccess();
        WriteAccess(const WriteAccess&) = delete;
        WriteAccess& operator=(const WriteAccess&) = delete;

        unsigned char* data() const { return _owner._data; }
        std::size_t size() const { return _owner._size; }

    private:
        friend class GuardedBytes;
        explicit WriteAccess(GuardedBytes& owner);
        GuardedBytes& _owner;
    };

    GuardedBytes() noexcept = default;
    // size bytes of guarded memory with arbitrary content; throws std::bad_alloc when
    // libsodium cannot allocate them.
    GuardedBytes(std::shared_ptr<const SodiumLibrary> sodium, std::size_t size);
    // size bytes from randombytes_buf.
    static GuardedBytes random(std::shared_ptr<const SodiumLibrary> sodium, std::size_t size);
    // A guarded copy of plain bytes; wiping the source stays the caller's job.
    static GuardedBytes copyOf(std::shared_ptr<const SodiumLibrary> sodium, QByteArrayView bytes);

    ~GuardedBytes();
    GuardedBytes(GuardedBytes&& other) noexcept;
    GuardedBytes& operator=(GuardedBytes&& other) noexcept;
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    bool isEmpty() const { return _data == nullptr; }
    std::size_t size() const { return _size; }

    // A second guarded buffer with the same bytes.
    GuardedBytes clone() const;

    ReadAccess read() const;
    WriteAccess write();

private:
    void release() noexcept;

    std::shared_ptr<const SodiumLibrary> _sodium;
    unsigned char* _data = nullptr;
    std::size_t _size = 0;
    mutable int _readers = 0;
    bool _writing = false;
};

}  // namespace nimbral
