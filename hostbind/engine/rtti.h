#pragma once
// Read-only queries on what kind of host object lies at an address.
struct SimObject;

// Decorated class name (".?AVSimObject@@") from the object's run-time type records, or a failure
// code text ("-1" .. "-5", "0"). Never null; never allocates.
const char* RTTI_className(unsigned int* object);
// 1: the class or one of its bases has this decorated name; 0: none; -1 .. -5: broken record chain.
int RTTI_instanceOf(unsigned int* object, const char* name);
const char* NamespaceClasses_getClassName(SimObject* object);
int NamespaceClasses_instanceOf(SimObject* object, const char* name);
