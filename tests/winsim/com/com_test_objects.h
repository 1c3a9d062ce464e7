#pragma once
// Stand-in COM objects for the runtime's tests, written against the platform interface only
// so that the same tests run on Windows. They count their references in plain fields the
// tests read.

#include "fake_class_factory.h"
#include "platform.h"

// An object with only IUnknown, whose count the test can watch.
class CountedObject : public FakeUnknown<IUnknown> {};

// Holds the product ahead of the class object, so it is made before the class object refers
// to it.
struct CountedProduct {
    CountedObject product;
};

// A class factory that hands out its one CountedObject and remembers how it was asked.
class CountedObjectFactory : public CountedProduct, public FakeClassFactory {
public:
    CountedObjectFactory() : FakeClassFactory(product) {}
};
