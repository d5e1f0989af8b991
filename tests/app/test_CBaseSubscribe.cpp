#include "app/CBaseSubscribe.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{
class CLogfileSubscriber : public CBaseSubscribe
{
public:
    int sendDatagram(QString type, QByteArray data) override
    {
        emit msgToLogfile(type + QString::fromLatin1(data));
        return data.size();
    }
};

TEST(CBaseSubscribe, BaseSendsNothingAndEmitsNothing)
{
    CBaseSubscribe base;
    QSignalSpy spy(&base, &CBaseSubscribe::msgToLogfile);
    EXPECT_EQ(base.sendDatagram(QStringLiteral("$VLR12"), QByteArray("payload")), 0);
    EXPECT_EQ(spy.count(), 0);
}

TEST(CBaseSubscribe, DerivedSendIsCalledThroughTheBase)
{
    CLogfileSubscriber derived;
    CBaseSubscribe& base = derived;
    QSignalSpy spy(&base, &CBaseSubscribe::msgToLogfile);
    EXPECT_EQ(base.sendDatagram(QStringLiteral("$VLR12"), QByteArray("abc")), 3);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("$VLR12abc"));
}

TEST(CBaseSubscribe, MetaObjectHasOnlyTheLogfileSignal)
{
    CBaseSubscribe base;
    const QMetaObject* meta = base.metaObject();
    EXPECT_STREQ(meta->className(), "CBaseSubscribe");
    ASSERT_EQ(meta->methodCount() - meta->methodOffset(), 1);
    const QMetaMethod signal = meta->method(meta->methodOffset());
    EXPECT_EQ(signal.methodType(), QMetaMethod::Signal);
    EXPECT_EQ(signal.methodSignature(), QByteArray("msgToLogfile(QString)"));
}

TEST(CBaseSubscribe, MetacastAnswersItsNameAndPassesOthersOn)
{
    CBaseSubscribe base;
    EXPECT_EQ(base.qt_metacast("CBaseSubscribe"), static_cast<void*>(&base));
    EXPECT_EQ(base.qt_metacast("QObject"), static_cast<void*>(static_cast<QObject*>(&base)));
    EXPECT_EQ(base.qt_metacast("CVXControl"), nullptr);
}

TEST(CBaseSubscribe, ParentIsSetWhenGiven)
{
    QObject parent;
    auto* child = new CBaseSubscribe(&parent);
    EXPECT_EQ(child->parent(), &parent);
    EXPECT_EQ(CBaseSubscribe().parent(), nullptr);
}
} // namespace
