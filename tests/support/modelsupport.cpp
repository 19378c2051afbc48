// The object-model part of tests/support/testsupport.h: property vectors
// and the collecting error bucket (linked as kvtestmodel).
#include "tests/support/testsupport.h"

namespace kvtest {

cFCOPropVector PropsOf(std::initializer_list<int> indices)
{
    // Items go in as listed; a repeated index is passed to AddItem again.
    cFCOPropVector props(32);
    for (int i : indices)
        props.AddItem(i);
    return props;
}

// Fatal means that the NON_FATAL bit is absent, so flags of 0 count as fatal.
bool cCollectBucket::cPosted::IsFatal() const { return (flags & eError::NON_FATAL) == 0; }

int cCollectBucket::Count(uint32_t id) const
{
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const cPosted& p : posted)
        n += p.id == id;
    return n;
}

// True for an empty bucket as well, so a test that expects errors must also check Count or posted.
bool cCollectBucket::AllNonFatal() const
{
    for (const cPosted& p : posted)
        if (p.IsFatal())
            return false;
    return true;
}

std::string cCollectBucket::Text() const
{
    std::string text;
    for (const cPosted& p : posted)
        text += Narrow(p.text) + "\n";
    return text;
}

void cCollectBucket::Handle(const eError& error)
{
    posted.push_back({error.GetErrorId(), error.GetFlags(), error.GetMsg(), error.GetMessageText()});
}

} // namespace kvtest
