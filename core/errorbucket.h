// Error buckets: links of a chain that each handle a posted error in their
// own way and pass it on to the next. Code that meets a failure it can live
// with posts the error (usually with eError::NON_FATAL) and goes on.
//
// Buckets never own or delete each other: whoever builds a chain keeps every
// bucket alive as long as the chain is used.
#pragma once

#include "core/error.h"

class cErrorBucket {
public:
    cErrorBucket() = default;
    cErrorBucket(const cErrorBucket&) = delete;
    cErrorBucket& operator=(const cErrorBucket&) = delete;
    virtual ~cErrorBucket() = default;

    // Handles the error here, then posts it to the child when there is one.
    virtual void Post(const eError& error);
    // The next bucket (not owned); null ends the chain.
    void SetChild(cErrorBucket* child) { mChild = child; }
    cErrorBucket* GetChild() const { return mChild; }

protected:
    virtual void Handle(const eError& error) = 0;

private:
    cErrorBucket* mChild = nullptr;
};

// Does nothing itself: the error only passes on to the child.
class cErrorBucketPassThru : public cErrorBucket {
protected:
    void Handle(const eError&) override {}
};

// Drops every error: handles nothing and passes nothing on, whatever child it
// has.
class cErrorBucketNull : public cErrorBucket {
public:
    void Post(const eError&) override {}

protected:
    void Handle(const eError&) override {}
};

// Hands the error's registered text and message to the debug trace.
class cErrorTracer : public cErrorBucket {
protected:
    void Handle(const eError& error) override;
};
