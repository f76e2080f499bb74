// The reference-counted node list: linking, unlinking and releasing nodes.
#include "runtime/CNodeList.h"

CListNode::~CListNode()
{
    if (owner_) owner_->Unlink(this);
}

int CListNode::Release()
{
    if (--refCount_ > 0) return refCount_;
    delete this;
    return 0;
}

void CListNode::AddRef() { ++refCount_; }

// No AddRef happens here: the list takes over the reference the caller held, such as the 1 a new
// node starts with.
void CNodeList::AddTail(CListNode* node)
{
    if (!node) return;
    // Adding a node already in this list moves it to the tail: the count drops by one here and
    // rises again below.
    if (node->owner_) node->owner_->Unlink(node);
    node->owner_ = this;
    node->prev_ = last_;
    node->next_ = nullptr;
    if (last_) last_->next_ = node;
    else first_ = node;
    last_ = node;
    ++count_;
}

int CNodeList::Unlink(CListNode* node)
{
    if (!node || node->owner_ != this) return count_;
    node->owner_ = nullptr;
    CListNode* prev = node->prev_;
    CListNode* next = node->next_;
    if (prev) prev->next_ = next;
    else first_ = next;
    if (next) next->prev_ = prev;
    else last_ = prev;
    return --count_;
}

void CNodeList::ReleaseAll()
{
    for (CListNode* node = first_; node;) {
        // Read before Release, which may delete the node.
        CListNode* next = node->next_;
        node->owner_ = nullptr;
        node->Release();
        node = next;
    }
    first_ = last_ = nullptr;
    count_ = 0;
}
