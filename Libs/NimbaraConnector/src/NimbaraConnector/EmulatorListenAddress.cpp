#include "EmulatorListenAddress.h"

#include <QDebug>

#include <cstdlib>

QHostAddress emulatorListenAddress()
{
    const char* setting = std::getenv("QRX_EMULATOR_LISTEN");
    if (setting == nullptr || *setting == '\0')
        return QHostAddress(QHostAddress::LocalHost);
    QHostAddress address;
    if (!address.setAddress(QString::fromLocal8Bit(setting))) {
        qDebug().noquote() << "emulatorListenAddress - WARNING - QRX_EMULATOR_LISTEN is no address:"
                           << setting << "- listening on 127.0.0.1";
        return QHostAddress(QHostAddress::LocalHost);
    }
    return address;
}
