#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QString>

#include <vector>

// The tokens of one description by id (without regard to case), in document order: the lookups
// of a merge, built once for the whole merge and kept up to date by it, so that merging an
// update of n tokens into a description of m tokens costs n + m instead of n * m.
// Used by one caller at a time, in its thread; valid while only that merge changes the document.
class CTokenIndex
{
public:
    explicit CTokenIndex(const QDomDocument& document);

    // The first token with the id, in document order; when there is none, a deep copy of the
    // fallback appended to the parent of the last token (an empty element when the fallback is
    // empty or the description holds no token).
    QDomElement findOrAppend(const QString& id, const QDomElement& fallback);
    // After a merge changed a token's fields: the token is filed under its id again (the id it
    // had before is given), and a change that added or removed tokens (nested in a field, which
    // only an unchecked update brings) rebuilds the index at the next lookup.
    void fieldsChanged(const QDomElement& token, const QString& idBefore, bool tokensChanged);

private:
    struct tagEntry
    {
        int order; // document order
        QDomElement token;
    };

    void build();
    void insert(const tagEntry& entry);
    static QString keyOf(const QString& id) { return id.toCaseFolded(); }

    QDomDocument m_document;                       // shares the caller's document
    QHash<QString, std::vector<tagEntry>> m_byKey; // each list in document order
    QDomNode m_lastParent;                         // of the last token; empty without tokens
    int m_nextOrder = 0;
    bool m_stale = true;
};
