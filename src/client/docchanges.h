// Changes the user made to documents, so that every open list of documents stays current: the
// document calls of the server proxies note the folders they changed, and once the command that
// made them has ended (the event loop runs again with no server call waiting and no dialog open)
// the lists hear of them together. A list that
// read its rows after the change (the window that ran the command) has nothing to do.
#pragma once

#include <QObject>
#include <QSet>

#include <functional>

class DataSet;
class QAbstractItemView;

class DocumentChanges : public QObject
{
    Q_OBJECT
public:
    static DocumentChanges *instance();

    // Documents of these folders changed; 0 stands for a folder not known here (every list
    // treats it as its own).
    void note(std::initializer_list<int> folderIds);
    // Counts the changes noted so far; a list keeps the count it read its rows at.
    quint64 generation() const { return m_generation; }
    // True when a list that read its rows at readAt, showing folderId (0: documents of any
    // folder), is out of date after the changes of folders made by generation.
    static bool concerns(const QSet<int> &folders, quint64 generation, quint64 readAt, int folderId);

signals:
    void changed(const QSet<int> &folders, quint64 generation);

private:
    using QObject::QObject;
    void deliver();

    QSet<int> m_pending;
    quint64 m_generation = 0;
    bool m_queued = false;
};

// The same for a list of documents held in a dataset and shown by a grid (the search result,
// a treatment's documents): when changes concern the list (a folder of `folders` for which
// shows() answers true, or a folder not known here), the list is read again by reread() and
// its current and selected rows, told by their Doc_id, are selected again.
class DocumentListFollower : public QObject
{
    Q_OBJECT
public:
    DocumentListFollower(DataSet *list, QAbstractItemView *grid, std::function<bool(const QSet<int> &)> shows,
                         std::function<void()> reread);
    // The list read its rows now (changes noted before are in them).
    void markRead();
    // Whether changes of these folders touch a listed document.
    bool listsFolderOf(const QSet<int> &folders) const;

private:
    void catchUp(const QSet<int> &folders, quint64 generation);

    DataSet *m_list;
    QAbstractItemView *m_grid;
    std::function<bool(const QSet<int> &)> m_shows;
    std::function<void()> m_reread;
    quint64 m_readAt = 0;
};
