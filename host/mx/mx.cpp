// The host's MEX and matrix library, shared by every plug-in in the process.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/mx/mx_host.h"

namespace {

enum class ArrayClass { Double, Char, Other };

// Host call sites nest when a plug-in calls back into the host
// (mexCallMATLAB); a plug-in never re-enters mexFunction, so a handful is
// plenty.
constexpr int kMaxDepth = 8;

struct Library {
  // What every call reads and writes, in one cache line: the landing place
  // of the innermost host call site (in that call site's frame), and the
  // arrays and blocks that the calls running own.
  alignas(64) int depth = 0;
  std::jmp_buf* landing = nullptr;
  std::vector<mxArray*> temporaries;
  std::vector<void*> scratch;
  std::string lastError;
  std::vector<std::string> dialogs;
};

// At namespace scope, so that no call pays for the guard of a local
// static. This library is loaded, and its objects made, before everything
// that calls it, and unloaded after.
Library gLibrary;

Library& lib() { return gLibrary; }

}  // namespace

struct mxArray_tag {
  ArrayClass cls;
  mwSize m;
  mwSize n;
  int isComplex;
  double* pr;  // `scalar` for a 1-by-1 double matrix
  char* text;
  // A scalar's value lives in the array itself: a FLAG's class, shape and
  // value are then read from one allocation.
  double scalar;
};

namespace {

mxArray* newArray(ArrayClass cls, mwSize m, mwSize n) {
  auto* a = static_cast<mxArray*>(std::calloc(1, sizeof(mxArray)));
  if (a == nullptr) mexErrMsgTxt("out of memory");
  a->cls = cls;
  a->m = m;
  a->n = n;
  Library& l = lib();
  if (l.depth > 0) l.temporaries.push_back(a);
  return a;
}

void freeArray(mxArray* a) {
  if (a == nullptr) return;
  if (a->pr != &a->scalar) std::free(a->pr);
  std::free(a->text);
  std::free(a);
}

bool handedBack(mxArray* a, int nlhs, mxArray* plhs[]) {
  if (nlhs < 0 || plhs == nullptr) return false;
  int kept = nlhs > 0 ? nlhs : 1;
  for (int i = 0; i < kept; ++i)
    if (plhs[i] == a) return true;
  return false;
}

// Frees what a call made and did not hand back: everything registered from
// the given sizes on.
__attribute__((noinline)) void releaseCall(Library& l, size_t firstTemporary, size_t firstScratch, int nlhs,
                                           mxArray* plhs[]) {
  for (size_t i = firstTemporary; i < l.temporaries.size(); ++i)
    if (!handedBack(l.temporaries[i], nlhs, plhs)) freeArray(l.temporaries[i]);
  l.temporaries.resize(firstTemporary);
  for (size_t i = firstScratch; i < l.scratch.size(); ++i) std::free(l.scratch[i]);
  l.scratch.resize(firstScratch);
}

}  // namespace

extern "C" {

mxArray* mxCreateDoubleMatrix_700(mwSize m, mwSize n, mxComplexity complexity) {
  mxArray* a = newArray(ArrayClass::Double, m, n);
  a->isComplex = complexity == mxCOMPLEX;
  if (m == 1 && n == 1) {
    a->pr = &a->scalar;  // zeroed by newArray's calloc
  } else if (m != 0 && n != 0) {
    if (m > SIZE_MAX / sizeof(double) / n) mexErrMsgTxt("array too large");
    a->pr = static_cast<double*>(std::calloc(m * n, sizeof(double)));
    if (a->pr == nullptr) mexErrMsgTxt("out of memory");
  }
  return a;
}

mxArray* mxCreateString(const char* text) {
  if (text == nullptr) text = "";
  size_t len = std::strlen(text);
  mxArray* a = newArray(ArrayClass::Char, len == 0 ? 0 : 1, len);
  a->text = static_cast<char*>(std::malloc(len + 1));
  if (a->text == nullptr) mexErrMsgTxt("out of memory");
  std::memcpy(a->text, text, len + 1);
  return a;
}

mxArray* mxCreateNonNumericArray(void) { return newArray(ArrayClass::Other, 1, 1); }

mwSize mxGetM(const mxArray* a) { return a != nullptr ? a->m : 0; }
mwSize mxGetN(const mxArray* a) { return a != nullptr ? a->n : 0; }
double* mxGetPr(const mxArray* a) {
  return a != nullptr && a->cls == ArrayClass::Double ? a->pr : nullptr;
}
int mxIsComplex(const mxArray* a) { return a != nullptr && a->isComplex; }
int mxIsNumeric(const mxArray* a) { return a != nullptr && a->cls == ArrayClass::Double; }
const char* mxGetStringText(const mxArray* a) {
  return a != nullptr && a->cls == ArrayClass::Char ? a->text : nullptr;
}
void mxSetComplexFlag(mxArray* a, int isComplex) {
  if (a != nullptr) a->isComplex = isComplex != 0;
}

void* mxCalloc(mwSize n, mwSize size) {
  void* p = std::calloc(n == 0 ? 1 : n, size == 0 ? 1 : size);
  if (p == nullptr) mexErrMsgTxt("out of memory");
  Library& l = lib();
  if (l.depth > 0) l.scratch.push_back(p);
  return p;
}

void mxDestroyArray(mxArray* a) {
  Library& l = lib();
  for (size_t i = 0; i < l.temporaries.size(); ++i)
    if (l.temporaries[i] == a) {
      l.temporaries.erase(l.temporaries.begin() + static_cast<long>(i));
      break;
    }
  freeArray(a);
}

void mexErrMsgTxt(const char* message) {
  Library& l = lib();
  l.lastError = message != nullptr ? message : "";
  if (l.depth == 0) {
    std::fprintf(stderr, "error outside a host call: %s\n", l.lastError.c_str());
    std::abort();
  }
  std::longjmp(*l.landing, 1);
}

int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name) {
  (void)nlhs;
  (void)plhs;
  if (name == nullptr || std::strcmp(name, "errordlg") != 0) return 1;
  const char* text = nrhs >= 1 && prhs != nullptr ? mxGetStringText(prhs[0]) : nullptr;
  lib().dialogs.emplace_back(text != nullptr ? text : "");
  return 0;
}

int mexHostCallEach(mexFunctionPtr fn, int nlhs, mxArray* plhs[], int nrhs, const mxArray** const prhsList[],
                    int count, const char* const* stopWhenSet, int* stoppedAt) {
  Library& l = lib();
  if (l.depth == kMaxDepth) {
    l.lastError = "host calls nested too deeply";
    if (stoppedAt != nullptr) *stoppedAt = 0;
    return 1;
  }
  // The landing place lives in this frame, which outlives every call of
  // the sequence, so mexErrMsgTxt never jumps into a frame that has
  // returned. Nothing with a destructor lives here across setjmp; what is
  // read after a landing is either set before setjmp or volatile.
  std::jmp_buf landing;
  std::jmp_buf* const outer = l.landing;
  const size_t firstTemporary = l.temporaries.size();
  const size_t firstScratch = l.scratch.size();
  volatile int running = 0;
  l.landing = &landing;
  ++l.depth;
  if (setjmp(landing) != 0) {
    releaseCall(l, firstTemporary, firstScratch, -1, nullptr);
    l.landing = outer;
    --l.depth;
    if (stoppedAt != nullptr) *stoppedAt = running;
    return 1;
  }
  int result = 0;
  int i = 0;
  for (; i < count; ++i) {
    running = i;
    fn(nlhs, plhs, nrhs, prhsList[i]);
    // Most calls make nothing.
    if (l.temporaries.size() != firstTemporary || l.scratch.size() != firstScratch)
      releaseCall(l, firstTemporary, firstScratch, nlhs, plhs);
    if (stopWhenSet != nullptr && *stopWhenSet != nullptr) {
      result = 2;
      break;
    }
  }
  l.landing = outer;
  --l.depth;
  if (stoppedAt != nullptr) *stoppedAt = i;
  return result;
}

int mexHostCall(mexFunctionPtr fn, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const mxArray** const one[1] = {prhs};
  return mexHostCallEach(fn, nlhs, plhs, nrhs, one, 1, nullptr, nullptr);
}

const char* mexHostLastError(void) { return lib().lastError.c_str(); }
size_t mexHostDialogCount(void) { return lib().dialogs.size(); }
const char* mexHostDialog(size_t i) {
  return i < lib().dialogs.size() ? lib().dialogs[i].c_str() : nullptr;
}
void mexHostClearDialogs(void) { lib().dialogs.clear(); }

}  // extern "C"
