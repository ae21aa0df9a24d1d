// The host's side of the MEX library: calling a plug-in's mexFunction with a
// landing place for mexErrMsgTxt, owning arrays, and reading what the
// plug-ins reported.
#ifndef PMU_HOST_MX_MX_HOST_H
#define PMU_HOST_MX_MX_HOST_H

#include "host/mx/mex.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*mexFunctionPtr)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// Frees an array that the host created or received through plhs.
PMU_MX_API void mxDestroyArray(mxArray* a);
// The text of a string array (null for any other array).
PMU_MX_API const char* mxGetStringText(const mxArray* a);
// Marks an array created by the host as complex (the plug-ins only test it).
PMU_MX_API void mxSetComplexFlag(mxArray* a, int isComplex);
// A one-by-one array of another class than double, for argument checks.
PMU_MX_API mxArray* mxCreateNonNumericArray(void);

// Calls fn. Returns 0 when it returned, 1 when it called mexErrMsgTxt; the
// message is then mexHostLastError(). Arrays that fn created and did not
// hand back through plhs[0 .. max(nlhs, 1) - 1], and memory from mxCalloc,
// are freed when the call ends, whichever way it ends.
PMU_MX_API int mexHostCall(mexFunctionPtr fn, int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
// Calls fn up to count times in turn, the i-th time with prhsList[i] and
// the same nlhs and plhs, each call ending as one mexHostCall would; the
// landing place for mexErrMsgTxt is armed once for the whole sequence (this
// call's frame outlives every call in it). The caller's check after each
// call is made here: the sequence stops after a call that leaves
// *stopWhenSet non-null (null: no such check). Returns 0 when every call
// returned, 1 when one called mexErrMsgTxt (mexHostLastError() is its
// message), 2 when one left *stopWhenSet set; *stoppedAt (if not null) is
// the index of that call, or count.
PMU_MX_API int mexHostCallEach(mexFunctionPtr fn, int nlhs, mxArray* plhs[], int nrhs,
                               const mxArray** const prhsList[], int count, const char* const* stopWhenSet,
                               int* stoppedAt);
PMU_MX_API const char* mexHostLastError(void);

// Messages shown through "errordlg", oldest first.
PMU_MX_API size_t mexHostDialogCount(void);
PMU_MX_API const char* mexHostDialog(size_t i);
PMU_MX_API void mexHostClearDialogs(void);

#ifdef __cplusplus
}
#endif

#endif
