#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <vector>

// One network adapter of this machine.
struct TIPAdapterInfo {
    QString Name;    // description (here: the interface name)
    QString ClassID; // the name that identifies the adapter to the system
    QString Mac;     // "00-1A-2B-3C-4D-5E"
    QString IP;      // first IPv4 address
    QString IPMask;  // its mask
};

// At most 255 entries.
using TIPAdapterInfoList = QList<TIPAdapterInfo>;
inline constexpr int MaxIPAdapterInfos = 255;

// The machine's adapters in the system's order, loopback left out. A physical
// adapter is one backed by a device (/sys/class/net/<name>/device), not a
// bridge, tunnel or virtual pair. Raises the system's message when the list
// cannot be read.
TIPAdapterInfoList GetIPAdapterInfos(bool firstOnly, bool physicalOnly);
// The first entry, or an empty record.
TIPAdapterInfo GetFirstIPAdapterInfo(bool physicalOnly);

// The MAC of the first physical adapter, kept for the process once found; a
// machine without one asks again next time and gets an empty text.
QString CYAdapterMac();
void CYResetAdapterCache();

namespace adapterinfo {

// What the system reports about one interface, before selection.
struct RawInterface {
    QString name;
    QByteArray hardwareAddress; // empty when it has none
    QString ip;
    QString mask;
    bool loopback = false;
    bool physical = false;
};

// Each byte as two upper-case hex digits, joined by "-".
QString FormatMac(const QByteArray &address);
TIPAdapterInfoList Select(const std::vector<RawInterface> &interfaces, bool firstOnly, bool physicalOnly);
// The interfaces as getifaddrs() lists them, merged by name in first-seen order.
std::vector<RawInterface> ReadSystemInterfaces();

} // namespace adapterinfo
