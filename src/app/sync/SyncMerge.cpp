#include "app/sync/SyncMerge.h"

#include <QHash>

#include <algorithm>

namespace nimbral {

namespace {

// An insertion-ordered map from id to record: the merge keeps the cloud's order and appends what
// only this device has.
template <typename Record>
class OrderedById {
public:
    bool contains(const QString& id) const { return _index.contains(id); }
    Record& at(const QString& id) { return _records[_index.value(id)]; }
    void append(const Record& record) {
        _index.insert(record.id, static_cast<int>(_records.size()));
        _records.append(record);
    }
    QList<Record> take() { return std::move(_records); }

private:
    QHash<QString, int> _index;
    QList<Record> _records;
};

}  // namespace

Vault _mergeVaultsForSync(const Vault& local, const Vault& remote) {
    OrderedById<VaultEntry> entries;
    for (const VaultEntry& entry : remote.entries) {
        if (entries.contains(entry.id)) {
            // A second entry of the same id on one side replaces the first, as a map would.
            entries.at(entry.id) = entry;
        } else {
            entries.append(entry);
        }
    }
    for (const VaultEntry& entry : local.entries) {
        if (!entries.contains(entry.id)) {
            entries.append(entry);
        } else if (entries.at(entry.id).updatedAt.isBefore(entry.updatedAt)) {
            entries.at(entry.id) = entry;
        }
    }

    OrderedById<TrustedDevice> devices;
    for (const TrustedDevice& device : remote.devices) {
        if (devices.contains(device.id)) {
            devices.at(device.id) = device;
        } else {
            devices.append(device);
        }
    }
    for (const TrustedDevice& device : local.devices) {
        if (!devices.contains(device.id)) {
            devices.append(device);
        }
    }

    QList<VaultEntry> merged = entries.take();
    Timestamp updatedAt =
        local.updatedAt.isAfter(remote.updatedAt) ? local.updatedAt : remote.updatedAt;
    for (const VaultEntry& entry : std::as_const(merged)) {
        if (entry.updatedAt.isAfter(updatedAt)) {
            updatedAt = entry.updatedAt;
        }
    }
    std::stable_sort(merged.begin(), merged.end(), [](const VaultEntry& a, const VaultEntry& b) {
        return a.updatedAt.isAfter(b.updatedAt);
    });
    return local.copyWith(updatedAt, devices.take(), std::move(merged));
}

}  // namespace nimbral
