#pragma once
// The processing engine's main object: it receives subscribed datagrams and the distributor's
// products and passes them to its processing module.
//
// Threads: datagramSubscrArrived may be called from any thread; the module must accept that.
// The other slots belong to the object's own thread.

#include "makeXYZ_RT/CmakeDepths.h"

#include <QStringList>

#include <atomic>
#include <cstdint>

class CProcessingModule;

class CHQRX_Main : public CmakeDepths
{
    Q_OBJECT

public:
    // `module` is not owned and may be null (then data goes nowhere).
    explicit CHQRX_Main(CProcessingModule* module = nullptr, QObject* parent = nullptr);

    bool isRunning() const { return m_bRunning; }
    // The fields of the last TESTFN text.
    const QStringList& testFields() const { return m_testFields; }

signals:
    void msgToLogfile(QString msg);
    void makeXyzLineFinished(int);
    void terminateGE();
    void startDatagramSubscribe();
    void stopDatagramSubscribe();
    void startDataDistribution(uint16_t iSoundertype, uint8_t iSerialnumber);
    void stopDataDistribution();

public slots:
    void startMakeXyz() {}
    void TESTFN(QString qstrDgm);
    void receiveTerminateSignal();
    void datagramSubscrArrived(QString qstrDgmType, QByteArray qarrDgm);

private:
    CProcessingModule* m_pModule;
    std::atomic<bool> m_bRunning{true};
    QStringList m_testFields;
};
