/* A qemu-user TCG plug-in that counts the guest instructions executed between
 * two marker instructions, on the thread that executes them only.
 *
 * The markers are no-op instructions the compiler never emits by itself (see
 * cost_markers.h); the cost harness puts one before and one after each
 * processReplacing call. For each bracket the plug-in writes one line with
 * the instructions from just after the begin marker to just before the end
 * marker; with profile=1 it also writes, at exit, the instructions counted
 * inside brackets per translation block start address ("pc ADDRESS COUNT").
 *
 *   qemu-arm -plugin ./count_plugin.so,out=counts.txt[,profile=1] ./harness
 *
 * Debian ships qemu-user without the plug-in header, so the few entry points
 * used here are declared below as the plug-in API documents them (API
 * version 1, qemu 6.0 to 8.1). */

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;
enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_CB_R_REGS, QEMU_PLUGIN_CB_RW_REGS };

typedef void (*vcpu_udata_cb)(unsigned int vcpu_index, void* userdata);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id,
                                           void (*cb)(qemu_plugin_id_t id, struct qemu_plugin_tb* tb));
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, void (*cb)(qemu_plugin_id_t id, void* userdata),
                                    void* userdata);
void qemu_plugin_register_vcpu_tb_exec_cb(struct qemu_plugin_tb* tb, vcpu_udata_cb cb,
                                          enum qemu_plugin_cb_flags flags, void* userdata);
void qemu_plugin_register_vcpu_insn_exec_cb(struct qemu_plugin_insn* insn, vcpu_udata_cb cb,
                                            enum qemu_plugin_cb_flags flags, void* userdata);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
uint64_t qemu_plugin_tb_vaddr(const struct qemu_plugin_tb* tb);
struct qemu_plugin_insn* qemu_plugin_tb_get_insn(const struct qemu_plugin_tb* tb, size_t idx);
const void* qemu_plugin_insn_data(const struct qemu_plugin_insn* insn);
size_t qemu_plugin_insn_size(const struct qemu_plugin_insn* insn);

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

/* The marker encodings, as bytes in memory (little-endian). */
struct Marker {
  unsigned char bytes[8];
  size_t size;
};
/* x86_64: nopl 0x43545342(%rax,%rax,1) and 0x45545342 ("BSTC", "BSTE"). */
static const struct Marker kBeginMarkers[] = {
    {{0x0f, 0x1f, 0x84, 0x00, 0x42, 0x53, 0x54, 0x43}, 8},
    {{0xaf, 0xf3, 0x5a, 0x80}, 4}, /* Thumb-2 hint #0x5a (nop class) */
    {{0x5a, 0xf0, 0x20, 0xe3}, 4}, /* A32 hint #0x5a */
    {{0x5f, 0x2b, 0x03, 0xd5}, 4}, /* A64 hint #0x5a */
};
static const struct Marker kEndMarkers[] = {
    {{0x0f, 0x1f, 0x84, 0x00, 0x42, 0x53, 0x54, 0x45}, 8},
    {{0xaf, 0xf3, 0x5b, 0x80}, 4},
    {{0x5b, 0xf0, 0x20, 0xe3}, 4},
    {{0x7f, 0x2b, 0x03, 0xd5}, 4},
};

enum { kMaxThreads = 4096 };

struct Thread {
  int counting;
  uint64_t count;
};
static struct Thread threads[kMaxThreads];

/* Brackets, in order; only the thread that runs the markers appends. */
static uint64_t* brackets;
static size_t bracketCount, bracketCapacity;

/* Per translated block, for the profile. */
struct Block {
  uint64_t pc;
  uint64_t insns;
  uint64_t counted;
  struct Block* next;
};
static struct Block* blocks;
static int profile;
static char outPath[1024] = "counts.txt";

/* A marker's correction: the instructions of its block that follow it. */
struct MarkerSite {
  uint64_t after;
  int begin;
};

static int matches(const struct Marker* markers, size_t n, const struct qemu_plugin_insn* insn) {
  const size_t size = qemu_plugin_insn_size(insn);
  const void* data = qemu_plugin_insn_data(insn);
  for (size_t i = 0; i < n; ++i)
    if (markers[i].size == size && memcmp(markers[i].bytes, data, size) == 0) return 1;
  return 0;
}

static void onBlock(unsigned int vcpu, void* userdata) {
  struct Block* block = userdata;
  if (vcpu >= kMaxThreads || !threads[vcpu].counting) return;
  threads[vcpu].count += block->insns;
  block->counted += block->insns;
}

static void onMarker(unsigned int vcpu, void* userdata) {
  const struct MarkerSite* site = userdata;
  if (vcpu >= kMaxThreads) return;
  struct Thread* t = &threads[vcpu];
  if (site->begin) {
    /* The block's own callback ran before, with counting off. */
    t->counting = 1;
    t->count = site->after;
  } else if (t->counting) {
    /* The block was counted whole: take back the marker and what follows. */
    t->count -= site->after + 1;
    t->counting = 0;
    if (bracketCount == bracketCapacity) {
      bracketCapacity = bracketCapacity ? 2 * bracketCapacity : 4096;
      brackets = realloc(brackets, bracketCapacity * sizeof *brackets);
      if (brackets == NULL) abort();
    }
    brackets[bracketCount++] = t->count;
  }
}

static void onTranslate(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
  (void)id;
  const size_t n = qemu_plugin_tb_n_insns(tb);
  struct Block* block = calloc(1, sizeof *block);
  if (block == NULL) abort();
  block->pc = qemu_plugin_tb_vaddr(tb);
  block->insns = n;
  /* Translation runs under qemu's own lock; the list is read at exit. */
  block->next = blocks;
  blocks = block;
  qemu_plugin_register_vcpu_tb_exec_cb(tb, onBlock, QEMU_PLUGIN_CB_NO_REGS, block);
  for (size_t i = 0; i < n; ++i) {
    struct qemu_plugin_insn* insn = qemu_plugin_tb_get_insn(tb, i);
    const int begin = matches(kBeginMarkers, sizeof kBeginMarkers / sizeof *kBeginMarkers, insn);
    const int end = !begin && matches(kEndMarkers, sizeof kEndMarkers / sizeof *kEndMarkers, insn);
    if (!begin && !end) continue;
    struct MarkerSite* site = malloc(sizeof *site);
    if (site == NULL) abort();
    site->after = n - i - 1;
    site->begin = begin;
    qemu_plugin_register_vcpu_insn_exec_cb(insn, onMarker, QEMU_PLUGIN_CB_NO_REGS, site);
  }
}

static void onExit(qemu_plugin_id_t id, void* userdata) {
  (void)id;
  (void)userdata;
  FILE* out = fopen(outPath, "w");
  if (out == NULL) return;
  for (size_t i = 0; i < bracketCount; ++i) fprintf(out, "%llu\n", (unsigned long long)brackets[i]);
  if (profile)
    for (const struct Block* b = blocks; b != NULL; b = b->next)
      if (b->counted != 0)
        fprintf(out, "pc %llx %llu\n", (unsigned long long)b->pc, (unsigned long long)b->counted);
  fclose(out);
}

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const void* info,
                                                               int argc, char** argv) {
  (void)info;
  for (int i = 0; i < argc; ++i) {
    if (strncmp(argv[i], "out=", 4) == 0)
      snprintf(outPath, sizeof outPath, "%s", argv[i] + 4);
    else if (strcmp(argv[i], "profile=1") == 0)
      profile = 1;
  }
  qemu_plugin_register_vcpu_tb_trans_cb(id, onTranslate);
  qemu_plugin_register_atexit_cb(id, onExit, NULL);
  return 0;
}
