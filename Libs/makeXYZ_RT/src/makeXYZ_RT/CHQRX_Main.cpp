#include "makeXYZ_RT/CHQRX_Main.h"

#include "makeXYZ_RT/CProcessingModule.h"

CHQRX_Main::CHQRX_Main(CProcessingModule* module, QObject* parent) : CmakeDepths(parent), m_pModule(module) {}

void CHQRX_Main::TESTFN(QString qstrDgm)
{
    m_testFields = qstrDgm.split(',');
}

void CHQRX_Main::receiveTerminateSignal()
{
    m_bRunning = false;
}

void CHQRX_Main::datagramSubscrArrived(QString qstrDgmType, QByteArray qarrDgm)
{
    if (m_pModule)
        m_pModule->datagramSubscrArrived(qstrDgmType, qarrDgm);
}
