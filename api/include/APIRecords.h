#pragma once
// Helpers for the exported value records: owned copies of tagged values and
// bounded copies of text into fixed-size fields.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "RavikAPI.h"
#include "TCString.h"

// A heap copy of the text (null stays null); free it with APIFreeText.
char* APIDuplicateText(const char* prmTextP);
void APIFreeText(const char* prmTextP);

// A heap copy of the value; a string value gets its own copy of the text.
RecordField* APICopyRecordField(const RecordField& prmValue);
// Frees a value made by APICopyRecordField (null is allowed).
void APIFreeRecordField(RecordField* prmValueP);

// Copies at most prmSize-1 characters and always ends the field with a NUL.
void APICopyFixedText(char* prmFieldP, size_t prmSize, const char* prmTextP);
// Length of a text read from a fixed field of prmSize bytes, never past its end.
size_t APIFixedTextLength(const char* prmFieldP, size_t prmSize);

// Fills prmArray with the texts of prmNames (which must outlive it) and returns
// its first entry; prmCountOut receives the number of names.
const char** APIBuildArray(std::vector<const char*>& prmArray, const std::vector<TCString>& prmNames,
                           int32_t& prmCountOut);

// What an owner hands to the application, one item per calling thread: a thread's
// item stays as it was handed out until the same thread hands out its next one
// here, or the owner goes. Threads that hand out items at the same time never
// touch each other's.
template <class Item>
class APIThreadItems {
public:
    // Makes prmItem the calling thread's item; its former item is destroyed
    // outside the lock.
    Item& Replace(std::unique_ptr<Item> prmItem) {
        Item& item = *prmItem;
        std::unique_ptr<Item> previous;
        {
            std::lock_guard<std::mutex> lock(itsLock);
            previous = std::exchange(itsItems[std::this_thread::get_id()], std::move(prmItem));
        }
        return item;
    }

private:
    std::mutex itsLock;
    std::map<std::thread::id, std::unique_ptr<Item>> itsItems;
};

// Lists of names handed to the application, one per calling thread.
class APINameLists {
public:
    const char** HandOut(std::vector<TCString> prmNames, int32_t& prmCountOut);

private:
    struct List {
        std::vector<TCString> names;
        std::vector<const char*> texts;
    };

    APIThreadItems<List> itsLists;
};

// Arrays handed to the application, one per calling thread; the first element
// (null for none) and the count.
template <class Element>
class APIThreadArrays {
public:
    Element* HandOut(std::vector<Element> prmElements, int32_t& prmCountOut) {
        auto& array = itsArrays.Replace(std::make_unique<std::vector<Element>>(std::move(prmElements)));
        prmCountOut = static_cast<int32_t>(array.size());
        return array.empty() ? nullptr : array.data();
    }

private:
    APIThreadItems<std::vector<Element>> itsArrays;
};
