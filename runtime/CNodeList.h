// CListNode and CNodeList: the intrusive, reference-counted, doubly linked list the animated
// text is built on. A node knows the list that holds it, so destroying a node takes it out of
// that list, and emptying a list releases its nodes. The list holds one reference of each node.
#pragma once

class CNodeList;

class CListNode {
public:
    CListNode() = default;
    CListNode(const CListNode&) = delete;
    CListNode& operator=(const CListNode&) = delete;
    // Takes the node out of its owner list.
    virtual ~CListNode();

    // Drops one reference; the last one destroys the node. Returns the new count (0: gone).
    virtual int Release();
    virtual void AddRef();

    int RefCount() const { return refCount_; }
    CNodeList* Owner() const { return owner_; }
    CListNode* Prev() const { return prev_; }
    CListNode* Next() const { return next_; }

private:
    friend class CNodeList;
    int refCount_ = 1;
    CNodeList* owner_ = nullptr;
    CListNode* prev_ = nullptr;
    CListNode* next_ = nullptr;
};

class CNodeList {
public:
    CNodeList() = default;
    CNodeList(const CNodeList&) = delete;
    CNodeList& operator=(const CNodeList&) = delete;
    ~CNodeList() { ReleaseAll(); }

    // Appends the node, taking it out of the list that held it first.
    void AddTail(CListNode* node);
    // Removes the node and returns the new count. A node this list does not hold is left alone
    // (the count is returned unchanged): unlinking it would rewire another list's neighbours.
    int Unlink(CListNode* node);
    // Releases every node and empties the list. Each node forgets this list first, so a node
    // that someone still holds does not later unlink itself from a list that forgot it.
    void ReleaseAll();

    CListNode* First() const { return first_; }
    CListNode* Last() const { return last_; }
    int Count() const { return count_; }

private:
    CListNode* first_ = nullptr;
    CListNode* last_ = nullptr;
    int count_ = 0;
};
