#include "CTokenIndex.h"

#include "CDomDocument.h"

#include <QDomNodeList>

#include <algorithm>

CTokenIndex::CTokenIndex(const QDomDocument& document) : m_document(document) {}

void CTokenIndex::build()
{
    m_byKey.clear();
    m_lastParent.clear();
    // The node list is read while nothing changes the document: one walk.
    const QDomNodeList tokens = m_document.elementsByTagName(CDomDocument::kToken);
    const int count = tokens.count();
    for (m_nextOrder = 0; m_nextOrder < count; ++m_nextOrder)
        m_byKey[keyOf(CDomDocument::tokenId(tokens.at(m_nextOrder).toElement()))].push_back(
            tagEntry{m_nextOrder, tokens.at(m_nextOrder).toElement()});
    if (count > 0)
        m_lastParent = tokens.at(count - 1).parentNode();
    m_stale = false;
}

void CTokenIndex::insert(const tagEntry& entry)
{
    std::vector<tagEntry>& list = m_byKey[keyOf(CDomDocument::tokenId(entry.token))];
    const auto at = std::upper_bound(list.begin(), list.end(), entry.order,
                                     [](int order, const tagEntry& e) { return order < e.order; });
    list.insert(at, entry);
}

QDomElement CTokenIndex::findOrAppend(const QString& id, const QDomElement& fallback)
{
    if (m_stale)
        build();
    const auto found = m_byKey.constFind(keyOf(id));
    if (found != m_byKey.constEnd() && !found->empty())
        return found->front().token;
    if (fallback.isNull() || m_lastParent.isNull())
        return QDomElement();
    // Appended to the last token's parent, the copy is the last token in document order.
    const QDomElement copy = m_lastParent.appendChild(m_document.importNode(fallback, true)).toElement();
    insert(tagEntry{m_nextOrder++, copy});
    return copy;
}

void CTokenIndex::fieldsChanged(const QDomElement& token, const QString& idBefore, bool tokensChanged)
{
    if (tokensChanged)
        m_stale = true;
    if (m_stale)
        return;
    const QString before = keyOf(idBefore);
    if (keyOf(CDomDocument::tokenId(token)) == before)
        return;
    std::vector<tagEntry>& list = m_byKey[before];
    const auto at =
        std::find_if(list.begin(), list.end(), [&](const tagEntry& e) { return e.token == token; });
    if (at == list.end())
        return;
    const tagEntry entry = *at;
    list.erase(at);
    insert(entry);
}
