#pragma once
// Root of the processing engine's main-object classes: a QObject with no interface of its own.

#include <QObject>

class rediVAZ_Ov : public QObject
{
    Q_OBJECT

public:
    explicit rediVAZ_Ov(QObject* parent = nullptr) : QObject(parent) {}
};
