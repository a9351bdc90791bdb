// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/crypto/GuardedBytes.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace nimbral {

GuardedBytes::GuardedBytes(std::shared_ptr<const SodiumLibrary> sodium, std::size_t size)
    : _sodium(std::move(sodium)), _size(size) {
    // sodium_allocarray checks count * size for overflow; the buffer starts read-write.
    _data = static_cast<unsigned char*>(_sodium->api().sodium_allocarray(size, 1));
    if (_data == nullptr) {
        throw std::bad_alloc();
    }
    _sodium->api().sodium_mprotect_noaccess(_data);
}

GuardedBytes GuardedBytes::random(std::shared_ptr<const SodiumLibrary> sodium, std::size_t size) {
    GuardedBytes bytes(std::move(sodium), size);
    {
        const WriteAccess access = bytes.write();
        bytes._sodium->api().randombytes_buf(access.data(), access.size());
    }
    return bytes;
}

GuardedBytes GuardedBytes::copyOf(std::shared_ptr<const SodiumLibrary> sodium,
                                  QByteArrayView source) {
    GuardedBytes bytes(std::move(sodium), static_cast<std::size_t>(source.size()));
    if (!source.isEmpty()) {
        const WriteAccess access = bytes.write();
        std::memcpy(access.data(), source.data(), access.size());
    }
    return bytes;
}

GuardedBytes::~GuardedBytes() {
    release();
}

GuardedBytes::GuardedBytes(GuardedBytes&& other) noexcept
    : _sodium(std::move(other._sodium)),
      _data(std::exchange(other._data, nullptr)),
      _size(std::exchange(other._size, 0)) {}

GuardedBytes& GuardedBytes::operator=(GuardedBytes&& other) noexcept {
    if (this != &other) {
        release();
        _sodium = std::move(other._sodium);
        _data = std::exchange(other._data, nullptr);
        _size = std::exchange(other._size, 0);
    }
    return *this;
}

void GuardedBytes::release() noexcept {
    if (_data != nullptr) {
        // sodium_free lifts the protection itself and wipes the buffer before unmapping it.
        _sodium->api().sodium_free(_data);
        _data = nullptr;
        _size = 0;
    }
    _sodium.reset();
}

GuardedBytes GuardedBytes::clone() const {
    if (isEmpty()) {
        return {};
    }
    const ReadAccess source = read();
    return copyOf(_sodium, source.view());
}

GuardedBytes::ReadAccess GuardedBytes::read() const {
    if (isEmpty() || _writing) {
        throw std::logic_error("GuardedBytes: read access while empty or being written");
    }
    return ReadAccess(*this);
}

GuardedBytes::WriteAccess GuardedBytes::write() {
    if (isEmpty() || _writing || _readers > 0) {
        throw std::logic_error("GuardedBytes: write access while empty or already open");
    }
    return WriteAccess(*this);
}

GuardedBytes::ReadAccess::ReadAccess(const GuardedBytes& owner) : _owner(owner) {
    if (_owner._readers++ == 0) {
        _owner._sodium->api().sodium_mprotect_readonly(_owner._data);
    }
}

GuardedBytes::ReadAccess::~ReadAccess() {
    if (--_owner._readers == 0) {
        _owner._sodium->api().sodium_mprotect_noaccess(_owner._data);
    }
}

GuardedBytes::WriteAccess::WriteAccess(GuardedBytes& owner) : _owner(owner) {
    _owner._writing = true;
    _owner._sodium->api().sodium_mprotect_readwrite(_owner._data);
}

GuardedBytes::WriteAccess::~WriteAccess() {
    _owner._writing = false;
    _owner._sodium->api().sodium_mprotect_noaccess(_owner._data);
}

}  // namespace nimbral
