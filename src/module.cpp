// The Python module `tarnwick`: two functions that hand an argument vector to the front end.
#include <Python.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "cli.hpp"
#include "util.hpp"

namespace {

using tarnwick::cli::run_cli;

// Converts a sequence of str into byte strings (file-system encoding, so
// names that are not UTF-8 survive). Sets TypeError and returns false otherwise.
bool to_argv(PyObject* args, std::vector<std::string>& out) {
    if (PyUnicode_Check(args) || PyBytes_Check(args) || !PySequence_Check(args)) {
        PyErr_SetString(PyExc_TypeError, "argument 'args' must be a sequence of str, not a single str or non-sequence");
        return false;
    }
    Py_ssize_t n = PySequence_Size(args);
    if (n < 0) return false;
    // The length is what the object says; the elements may run out sooner.
    out.reserve(static_cast<size_t>(std::min<Py_ssize_t>(n, 64)));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PySequence_GetItem(args, i);
        if (!item) return false;
        if (!PyUnicode_Check(item)) {
            Py_DECREF(item);
            PyErr_SetString(PyExc_TypeError, "argument 'args' must be a sequence of str");
            return false;
        }
        PyObject* encoded = PyUnicode_EncodeFSDefault(item);
        Py_DECREF(item);
        if (!encoded) return false;
        char* data = nullptr;
        Py_ssize_t len = 0;
        if (PyBytes_AsStringAndSize(encoded, &data, &len) < 0) {
            Py_DECREF(encoded);
            return false;
        }
        out.emplace_back(data, static_cast<size_t>(len));
        Py_DECREF(encoded);
    }
    return true;
}

// Runs the front end without letting any C++ exception reach the interpreter.
tarnwick::Result<uint8_t> guarded_run(const std::vector<std::string>& argv) {
    try {
        return run_cli(argv);
    } catch (const std::exception& e) {
        return std::unexpected(tarnwick::Error(std::string("internal error: ") + e.what()));
    } catch (...) {
        return std::unexpected(tarnwick::Error("internal error"));
    }
}

// Raises RuntimeError with the chain. The messages carry argument values and
// paths as bytes, so they are decoded the way the arguments were encoded
// (surrogate escapes for bytes that are not UTF-8) and with their length,
// never as a strict, NUL-terminated UTF-8 string.
PyObject* raise_runtime_error(const tarnwick::Error& error) {
    std::string chain = error.chain();
    PyObject* text = PyUnicode_DecodeFSDefaultAndSize(chain.data(), static_cast<Py_ssize_t>(chain.size()));
    if (!text) return nullptr;
    PyErr_SetObject(PyExc_RuntimeError, text);
    Py_DECREF(text);
    return nullptr;
}

// Turns the C++ exception being handled into a Python exception: nothing
// thrown may cross into the interpreter, which would abort the process.
PyObject* raise_current_exception() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_Format(PyExc_RuntimeError, "internal error: %s", e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "internal error");
    }
    return nullptr;
}

PyObject* run(PyObject*, PyObject* pos, PyObject* kw) {
    static const char* keywords[] = {"args", nullptr};
    PyObject* args = nullptr;
    if (!PyArg_ParseTupleAndKeywords(pos, kw, "O:run", const_cast<char**>(keywords), &args)) return nullptr;
    try {
        std::vector<std::string> argv;
        if (!to_argv(args, argv)) return nullptr;
        auto result = guarded_run(argv);
        if (!result) return raise_runtime_error(result.error());
        if (*result == tarnwick::cli::kInterrupted) {
            PyErr_SetNone(PyExc_KeyboardInterrupt);
            return nullptr;
        }
        return PyLong_FromLong(*result);
    } catch (...) {
        return raise_current_exception();
    }
}

// The arguments of the process as it was started, from /proc/self/cmdline.
bool process_argv(std::vector<std::string>& out) {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    if (!in) return false;
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        out.emplace_back(all, start, end - start);
        start = end + 1;
    }
    return true;
}

PyObject* exit_with(long status) {
    PyObject* code = PyLong_FromLong(status);
    if (!code) return nullptr;
    PyErr_SetObject(PyExc_SystemExit, code);
    Py_DECREF(code);
    return nullptr;
}

PyObject* run_with_argv(PyObject*, PyObject*) {
    try {
        std::vector<std::string> argv;
        if (!process_argv(argv)) {
            PyErr_SetString(PyExc_RuntimeError, "cannot read the process arguments");
            return nullptr;
        }
        if (!argv.empty()) argv.erase(argv.begin());
        auto result = guarded_run(argv);
        if (!result) {
            tarnwick::util::eprint_line("tarnwick: " + result.error().chain());
            return exit_with(2);
        }
        if (*result != 0) return exit_with(*result);
        Py_RETURN_NONE;
    } catch (...) {
        return raise_current_exception();
    }
}

PyMethodDef kMethods[] = {
    {"run", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(run)), METH_VARARGS | METH_KEYWORDS,
     "run(args)\n--\n\n"},
    {"run_with_argv", run_with_argv, METH_NOARGS, "run_with_argv()\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, "tarnwick", "", -1, kMethods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_tarnwick(void) { return PyModule_Create(&kModule); }
