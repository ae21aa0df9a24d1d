// The subset of the host's MEX and matrix interfaces that the plug-ins use.
// The plug-ins link against the host's shared library that implements it
// (libpmumx), as a MEX file links against its host's libraries.
#ifndef PMU_HOST_MX_MEX_H
#define PMU_HOST_MX_MEX_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef size_t mwSize;
typedef struct mxArray_tag mxArray;
typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

#if defined(__GNUC__)
#define PMU_MX_API __attribute__((visibility("default")))
#define PMU_MX_NORETURN __attribute__((noreturn))
#else
#define PMU_MX_API
#define PMU_MX_NORETURN
#endif

// A zero-filled m x n double matrix.
PMU_MX_API mxArray* mxCreateDoubleMatrix_700(mwSize m, mwSize n, mxComplexity complexity);
PMU_MX_API mxArray* mxCreateString(const char* text);
PMU_MX_API mwSize mxGetM(const mxArray* a);
PMU_MX_API mwSize mxGetN(const mxArray* a);
// The real data of a double matrix; null for any other array.
PMU_MX_API double* mxGetPr(const mxArray* a);
PMU_MX_API int mxIsComplex(const mxArray* a);
PMU_MX_API int mxIsNumeric(const mxArray* a);
// Zero-filled memory that lives until the host call that asked for it returns.
PMU_MX_API void* mxCalloc(mwSize n, mwSize size);

// Reports the message to the host and does not return: control goes back to
// the host's call site.
PMU_MX_API PMU_MX_NORETURN void mexErrMsgTxt(const char* message);
// Calls a host function by name; returns 0 on success. The host knows
// "errordlg", which shows (records) its first argument.
PMU_MX_API int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name);

#ifdef __cplusplus
}
#endif

#endif
