#include "catering/AdapterInfo.h"

#include "foundation/QmrError.h"

#include <QFileInfo>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>

namespace adapterinfo {

QString FormatMac(const QByteArray &address)
{
    QStringList parts;
    for (const char b : address)
        parts << QStringLiteral("%1").arg(uint(uint8_t(b)), 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char('-'));
}

TIPAdapterInfoList Select(const std::vector<RawInterface> &interfaces, bool firstOnly, bool physicalOnly)
{
    TIPAdapterInfoList list;
    for (const RawInterface &raw : interfaces) {
        if (raw.loopback || (physicalOnly && !raw.physical))
            continue;
        TIPAdapterInfo info;
        info.Name = raw.name.trimmed();
        info.ClassID = raw.name.trimmed();
        info.Mac = FormatMac(raw.hardwareAddress);
        info.IP = raw.ip.trimmed();
        info.IPMask = raw.mask.trimmed();
        list.append(info);
        if (firstOnly || list.size() >= MaxIPAdapterInfos)
            break;
    }
    return list;
}

namespace {

QString ipv4Text(const sockaddr *addr)
{
    if (!addr || addr->sa_family != AF_INET)
        return {};
    char buf[INET_ADDRSTRLEN] = {};
    const auto *in = reinterpret_cast<const sockaddr_in *>(addr);
    if (!inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf))
        return {};
    return QString::fromLatin1(buf);
}

} // namespace

std::vector<RawInterface> ReadSystemInterfaces()
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) {
        const int err = errno;
        throw QmrError(QString::fromLocal8Bit(std::strerror(err)));
    }
    std::vector<RawInterface> result;
    auto entryFor = [&result](const QString &name) -> RawInterface & {
        for (RawInterface &r : result)
            if (r.name == name)
                return r;
        RawInterface r;
        r.name = name;
        // Hardware NICs (PCI, USB, virtio) have a device link; bridges,
        // tunnels, veth pairs and the like live under /sys/devices/virtual.
        r.physical = QFileInfo::exists(QStringLiteral("/sys/class/net/%1/device").arg(name));
        result.push_back(std::move(r));
        return result.back();
    };
    for (ifaddrs *ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_name)
            continue;
        RawInterface &r = entryFor(QString::fromLocal8Bit(ifa->ifa_name));
        if (ifa->ifa_flags & IFF_LOOPBACK)
            r.loopback = true;
        if (!ifa->ifa_addr)
            continue;
        if (ifa->ifa_addr->sa_family == AF_PACKET) {
            const auto *ll = reinterpret_cast<const sockaddr_ll *>(ifa->ifa_addr);
            if (ll->sll_halen > 0 && ll->sll_halen <= sizeof ll->sll_addr)
                r.hardwareAddress = QByteArray(reinterpret_cast<const char *>(ll->sll_addr), ll->sll_halen);
        } else if (ifa->ifa_addr->sa_family == AF_INET && r.ip.isEmpty()) {
            r.ip = ipv4Text(ifa->ifa_addr);
            r.mask = ipv4Text(ifa->ifa_netmask);
        }
    }
    freeifaddrs(list);
    return result;
}

} // namespace adapterinfo

TIPAdapterInfoList GetIPAdapterInfos(bool firstOnly, bool physicalOnly)
{
    return adapterinfo::Select(adapterinfo::ReadSystemInterfaces(), firstOnly, physicalOnly);
}

TIPAdapterInfo GetFirstIPAdapterInfo(bool physicalOnly)
{
    const TIPAdapterInfoList list = GetIPAdapterInfos(true, physicalOnly);
    return list.isEmpty() ? TIPAdapterInfo() : list.first();
}

namespace {
std::mutex g_adapterMutex;
TIPAdapterInfo g_adapter;
} // namespace

QString CYAdapterMac()
{
    {
        std::lock_guard lock(g_adapterMutex);
        if (!g_adapter.Mac.isEmpty())
            return g_adapter.Mac;
    }
    TIPAdapterInfo found = GetFirstIPAdapterInfo(true);
    std::lock_guard lock(g_adapterMutex);
    if (g_adapter.Mac.isEmpty())
        g_adapter = std::move(found);
    return g_adapter.Mac;
}

void CYResetAdapterCache()
{
    std::lock_guard lock(g_adapterMutex);
    g_adapter = TIPAdapterInfo();
}
