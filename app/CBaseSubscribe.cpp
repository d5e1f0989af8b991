#include "app/CBaseSubscribe.h"

CBaseSubscribe::CBaseSubscribe(QObject* parent) : QObject(parent) {}

CBaseSubscribe::~CBaseSubscribe() = default;

int CBaseSubscribe::sendDatagram(QString /*type*/, QByteArray /*data*/)
{
    return 0;
}
