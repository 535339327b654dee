// A doubly linked list whose links live in its elements, so that linking never allocates. It owns nothing.
#pragma once

template <typename T>
struct ListLink {
    T* psPrev = nullptr;
    T* psNext = nullptr;
};

template <typename T, ListLink<T> T::*Link>
class IntrusiveList {
public:
    // It reads ahead, so the loop's body may unlink or free the current element.
    class Iterator {
    public:
        explicit Iterator(T* psItem) : m_psItem(psItem), m_psNext(psItem ? Next(*psItem) : nullptr) {}
        T& operator*() const { return *m_psItem; }
        Iterator& operator++() { return *this = Iterator(m_psNext); }
        bool operator==(const Iterator& other) const { return m_psItem == other.m_psItem; }

    private:
        T* m_psItem;
        T* m_psNext;
    };

    Iterator begin() const { return Iterator(m_psFirst); }
    Iterator end() const { return Iterator(nullptr); }

    bool IsEmpty() const { return !m_psFirst; }
    T* First() const { return m_psFirst; }
    T* Last() const { return m_psLast; }
    static T* Next(const T& item) { return (item.*Link).psNext; }
    static T* Previous(const T& item) { return (item.*Link).psPrev; }

    // For an element whose link serves no other list.
    bool Contains(const T& item) const { return Previous(item) || m_psFirst == &item; }

    void PushFront(T& item) { InsertBefore(m_psFirst, item); }
    void PushBack(T& item) { InsertBefore(nullptr, item); }

    // A null position is the end.
    void InsertBefore(T* psPosition, T& item)
    {
        T*& psPrev = PreviousSlot(psPosition);
        item.*Link = {psPrev, psPosition};
        NextSlot(psPrev) = &item;
        psPrev = &item;
    }

    void Remove(T& item)
    {
        const ListLink<T> link = item.*Link;
        NextSlot(link.psPrev) = link.psNext;
        PreviousSlot(link.psNext) = link.psPrev;
        item.*Link = {};
    }

    void RemoveIfLinked(T& item)
    {
        if (Contains(item))
            Remove(item);
    }

    T* PopFront()
    {
        T* psItem = m_psFirst;
        if (psItem)
            Remove(*psItem);
        return psItem;
    }

private:
    T*& NextSlot(T* psItem) { return psItem ? (psItem->*Link).psNext : m_psFirst; }
    T*& PreviousSlot(T* psItem) { return psItem ? (psItem->*Link).psPrev : m_psLast; }

    T* m_psFirst = nullptr;
    T* m_psLast = nullptr;
};
