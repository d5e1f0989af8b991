#pragma once
// What the main object CHQRX_Main hands every subscribed datagram and product to: the processing
// module of the engine that runs it. The engine lies outside this program; tests stand in.

#include <QByteArray>
#include <QString>

class CProcessingModule
{
public:
    virtual ~CProcessingModule() = default;
    // Called on the thread of whoever hands the data over (the distributor's, for products).
    virtual void datagramSubscrArrived(const QString& type, const QByteArray& data) = 0;
};
