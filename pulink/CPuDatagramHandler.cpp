#include "pulink/CPuDatagramHandler.h"

#include "pulink/PuSocksLog.h"

#include "MessageDefragDemo/CMessageReceive.h"
#include "fsm/CFsmBase.h"
#include "fsm/CORVSignal.h"
#include "util/CDgmCheck.h"
#include "util/CDgmTypeMap.h"
#include "util/CVlallUtils.h"
#include "util/SounderModels.h"

#include <QDebug>
#include <log4cplus/loggingmacros.h>

namespace
{
DgmView viewOf(const CDgmBytes& dgm)
{
    return DgmView(dgm.data(), static_cast<std::size_t>(dgm.length()));
}

void debugLine(const CDgmCheckResult& result)
{
    qDebug().noquote() << QString::fromStdString(result.text());
}

// Only "#MRZ" and "#MST" are joined; other "#M" types carry no partition record and pass whole.
bool goesToEngine(DgmView dgm)
{
    const int id = CDgmTypeMap::signalId(dgm);
    if (id != VXX_RANGE_AND_DEPTH && id != VXX_STAVE)
        return false;
    return CVlallUtils::partition(dgm).numOfDgms > 1;
}
} // namespace

CPuDatagramHandler::CPuDatagramHandler(CFsmBase* fsm, std::shared_ptr<CMessageReceive> engine,
                                       std::uint64_t run)
    : m_fsm(fsm), m_engine(std::move(engine)), m_run(run)
{
}

void CPuDatagramHandler::setSounderFilter(int model, int serial)
{
    const bool variant = model == sounder::VXA1 + 1;
    m_filterModel = variant ? static_cast<int>(sounder::VXA1) : model;
    m_filterSerial = serial;
    m_filterOn = variant ? serial != 0 : model != 0 && serial != 0;
}

bool CPuDatagramHandler::passesFilter(const CDgmBytes& dgm) const
{
    if (!m_filterOn)
        return true;
    const CDgmCheckResult result = CDgmCheck::checkSounder(viewOf(dgm), m_filterModel, m_filterSerial);
    if (!result)
        debugLine(result);
    return result.ok();
}

bool CPuDatagramHandler::checkConsistency(const char* bytes, int len, bool checkPartitions)
{
    const CDgmCheckResult result = CDgmCheck::checkConsistency(
        DgmView(bytes, len > 0 ? static_cast<std::size_t>(len) : 0), checkPartitions);
    if (!result)
        debugLine(result);
    return !result.ok();
}

bool CPuDatagramHandler::CallbackHandl(CDgmBytes dgm, const std::string& sender,
                                        std::vector<CFsmSignal*>* batch)
{
    if (!m_fsm)
        return false;
    const DgmView view = viewOf(dgm);
    if (!CDgmCheck::checkMarker(view))
        return false;
    const CDgmCheckResult verified = CDgmCheck::checkSizeVerification(view);
    if (!verified)
    {
        LOG4CPLUS_WARN(puSocksLogger(), verified.text());
        return false;
    }
    const int signalId = CDgmTypeMap::signalId(view);
    if (CVlallUtils::field<std::uint32_t>(view, vlall::OFS_TYPE) == vlall::TYPE_SVP)
        qDebug().noquote() << "SVP datagram received from " << QString::fromStdString(sender);
    if (checkConsistency(dgm.data(), dgm.length(), true) || !passesFilter(dgm))
        return false;
    const auto received = static_cast<std::size_t>(dgm.length());
    cutToWholeDatagrams(dgm);
    if (goesToEngine(view))
    {
        m_engine->push(std::move(dgm), false, m_run);
        return false;
    }
    post(signalId, std::move(dgm), received, true, batch);
    return true;
}

void CPuDatagramHandler::cutToWholeDatagrams(CDgmBytes& dgm)
{
    const std::size_t walkable = CDgmCheck::walkableLength(viewOf(dgm));
    const auto received = static_cast<std::size_t>(dgm.length());
    if (walkable == received)
        return;
    dgm = CDgmBytes(dgm.release(), static_cast<int>(walkable));
    m_cutBytes.fetch_add(received - walkable, std::memory_order_relaxed);
    m_cuts.add();
    reportCuts();
}

void CPuDatagramHandler::reportCuts()
{
    if (const std::uint64_t cuts = m_cuts.dueNow())
        LOG4CPLUS_WARN_FMT(puSocksLogger(),
                           "Datagrams with bytes past their size that are no whole datagrams: %llu cut to "
                           "their size, %llu bytes dropped",
                           static_cast<unsigned long long>(cuts),
                           static_cast<unsigned long long>(m_cutBytes.load(std::memory_order_relaxed)));
}

void CPuDatagramHandler::postAll(std::vector<CFsmSignal*>& batch)
{
    if (!batch.empty())
        m_fsm->putInputsAtBack(batch);
    reportCuts();
}

void CPuDatagramHandler::postAssembled(CDgmBytes dgm)
{
    if (dgm.empty() || !m_fsm)
        return;
    const int signalId = CDgmTypeMap::reassembledSignalId(viewOf(dgm));
    if (signalId == CDgmTypeMap::NO_SIGNAL || checkConsistency(dgm.data(), dgm.length(), true))
        return;
    const auto len = static_cast<std::size_t>(dgm.length());
    post(signalId, std::move(dgm), len, false);
}

void CPuDatagramHandler::post(int signalId, CDgmBytes dgm, std::size_t held, bool charged,
                              std::vector<CFsmSignal*>* batch)
{
    const int len = dgm.length();
    CFsmSignal* signal = new CORVSignal(signalId, m_fsm, dgm.release(), len);
    signal->holdInQueueBudget(held, charged);
    if (batch)
        batch->push_back(signal);
    else
        m_fsm->putInput(signal, true);
}
