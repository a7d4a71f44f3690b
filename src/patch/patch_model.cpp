/*
 * Derives a device's Port-Address, device key and address text from its stored fields at each
 * call, using the header's packing functions so that both share one bit layout.
 */
#include "patch/patch_model.h"

quint16 Holvport::portAddress() const
{
    return HPatch::portAddressOf(net, subNet, universe);
}

quint64 Holvport::deviceKey() const
{
    // Stays 0 when fewer than four octets are stored, matching the text form.
    quint32 ipv4 = 0;
    if (targetIP.size() >= 4) {
        // Each entry as stored, wrapped into an unsigned 32-bit value.
        ipv4 = (quint32(targetIP[0]) << 24) | (quint32(targetIP[1]) << 16)
             | (quint32(targetIP[2]) << 8) | quint32(targetIP[3]);
    }
    return HPatch::deviceKeyOf(ipv4, net, subNet, universe);
}

QString Holvport::targetIpText() const
{
    if (targetIP.size() < 4)
        return QStringLiteral("0.0.0.0");
    return QStringLiteral("%1.%2.%3.%4")
        .arg(targetIP[0])
        .arg(targetIP[1])
        .arg(targetIP[2])
        .arg(targetIP[3]);
}
