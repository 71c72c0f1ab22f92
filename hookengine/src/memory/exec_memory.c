/* Trampoline slots. Each page starts with its own header (the first slot's worth of bytes), so
   bookkeeping needs no heap, and the slot's page is found by masking its address. */
#include "memory/exec_memory.h"

#include <string.h>
#include <windows.h>

#define EXEC_PAGE_SIZE 0x1000
#define EXEC_SLOTS_PER_PAGE (EXEC_PAGE_SIZE / EXEC_SLOT_SIZE - 1)

typedef struct free_slot {
    struct free_slot *next;
} free_slot;

typedef struct exec_page {
    struct exec_page *prev, *next;
    free_slot *free_list;
    unsigned used;
} exec_page;

_Static_assert(sizeof(exec_page) <= EXEC_SLOT_SIZE, "the page header fits in one slot");

static exec_page *pages;

static exec_page *page_of(void *slot)
{
    return (exec_page *)((uintptr_t)slot & ~(uintptr_t)(EXEC_PAGE_SIZE - 1));
}

static exec_page *new_page_locked(void)
{
    exec_page *page = VirtualAlloc(NULL, EXEC_PAGE_SIZE, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
    if (!page)
        return NULL;
    uint8_t *first = (uint8_t *)page + EXEC_SLOT_SIZE;
    page->free_list = NULL;
    for (int i = EXEC_SLOTS_PER_PAGE - 1; i >= 0; i--) {
        free_slot *slot = (free_slot *)(first + (size_t)i * EXEC_SLOT_SIZE);
        slot->next = page->free_list;
        page->free_list = slot;
    }
    page->used = 0;
    page->prev = NULL;
    page->next = pages;
    if (pages)
        pages->prev = page;
    pages = page;
    return page;
}

void *exec_slot_alloc_locked(void)
{
    exec_page *page = pages;
    while (page && !page->free_list)
        page = page->next;
    if (!page && !(page = new_page_locked()))
        return NULL;
    free_slot *slot = page->free_list;
    page->free_list = slot->next;
    page->used++;
    /* int3 filler: a stray jump into an unused part of the slot stops at once. */
    memset(slot, 0xCC, EXEC_SLOT_SIZE);
    return slot;
}

void exec_slot_free_locked(void *p)
{
    exec_page *page = page_of(p);
    free_slot *slot = p;
    memset(slot, 0xCC, EXEC_SLOT_SIZE);
    slot->next = page->free_list;
    page->free_list = slot;
    if (--page->used)
        return;
    if (page->prev)
        page->prev->next = page->next;
    else
        pages = page->next;
    if (page->next)
        page->next->prev = page->prev;
    VirtualFree(page, 0, MEM_RELEASE);
}

void exec_memory_release_all_locked(void)
{
    while (pages) {
        exec_page *next = pages->next;
        VirtualFree(pages, 0, MEM_RELEASE);
        pages = next;
    }
}

size_t exec_memory_executable_span(const void *p, size_t want)
{
    const DWORD executable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    uintptr_t at = (uintptr_t)p, end = at + want;
    if (end < at)
        end = UINTPTR_MAX;
    while (at < end) {
        MEMORY_BASIC_INFORMATION mbi;
        if (!VirtualQuery((LPCVOID)at, &mbi, sizeof mbi) || mbi.State != MEM_COMMIT ||
            !(mbi.Protect & executable) || (mbi.Protect & PAGE_GUARD))
            break;
        uintptr_t region_end = (uintptr_t)mbi.BaseAddress + mbi.RegionSize;
        if (region_end <= at)
            break;
        at = region_end;
    }
    if (at > end)
        at = end;
    return at - (uintptr_t)p;
}
