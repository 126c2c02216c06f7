// tavlo_pic._pic: the decoder library's C interface as a CPython extension.
// A picture object owns its pixels and lends them through the buffer
// protocol, so numpy.asarray(picture) shares them. The GIL is released while
// the library reads the header and decodes.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <structmember.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tavlo/pic.h"

namespace {

// Turns the bytes of a PIC file into Python objects: info stops after the header, decode goes on
// to the pixels. Both take the same path: parse the arguments, open a Context over the caller's
// buffer, run the library, then build the result once the GIL is held again. A library error code
// becomes a Python exception in raise_pic_error. Picture extends Info in its C layout as well as
// in Python, so the header's members, getters and deallocator serve both. The two types and the
// exception are global pointers that the init function must set before either call can run.
PyObject* pic_error = nullptr;  // tavlo_pic.PicError, a ValueError

// Makes the exception instance by hand so that code and message can be set on it as attributes.
// When one of these steps fails, that step's own exception stays set instead, so the caller
// returns null either way. Needs the GIL.
void raise_pic_error(int code) {
  PyObject* message = PyUnicode_FromString(tavlo_pic_strerror(code));
  PyObject* code_object = PyLong_FromLong(code);
  PyObject* error = message ? PyObject_CallOneArg(pic_error, message) : nullptr;
  if (error && code_object && PyObject_SetAttrString(error, "code", code_object) == 0 &&
      PyObject_SetAttrString(error, "message", message) == 0)
    PyErr_SetObject(pic_error, error);
  Py_XDECREF(error);
  Py_XDECREF(code_object);
  Py_XDECREF(message);
}

// The header's facts, as Python objects.
struct InfoObject {
  // Has to stay first: the casts between PyObject* and InfoObject* rely on both having the same
  // address.
  PyObject ob_base;
  unsigned width, height, depth, type, mode, id, x_position;
  unsigned aspect_x, aspect_y;
  // These three are owned references, null until fill_info sets them.
  PyObject* comment;        // bytes
  PyObject* message_bytes;  // bytes
  PyObject* palette;        // tuple of (r, g, b)
};

// A decoded picture: the facts, then the pixels.
struct PictureObject {
  // Has to stay first, so that the offsets in info_members and the casts in the Info getters also
  // hold for a Picture.
  InfoObject info;
  // Owned, from malloc. Exported buffers point straight at it, so it must not move or be freed
  // while the object lives.
  unsigned char* pixels;
  Py_ssize_t shape[3];  // height, width, channels: 3 or 4, or 1 for indexes (a 2-D buffer)
  Py_ssize_t strides[3];
  PyObject* format;        // str
  PyObject* partial_rows;  // None, or the whole rows held of a cut-off picture
};

// Also the last step for a Picture. The references may still be null when fill_info failed half
// way.
void info_dealloc(PyObject* self) {
  auto* info = reinterpret_cast<InfoObject*>(self);
  Py_XDECREF(info->comment);
  Py_XDECREF(info->message_bytes);
  Py_XDECREF(info->palette);
  // Read before tp_free, since self is gone after it.
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);  // instances of a heap type hold a reference to it
}

// Also runs for a picture that pic_decode gives up on half built, so format and partial_rows may
// be null here.
void picture_dealloc(PyObject* self) {
  auto* picture = reinterpret_cast<PictureObject*>(self);
  std::free(picture->pixels);
  Py_XDECREF(picture->format);
  Py_XDECREF(picture->partial_rows);
  // Comes last because it frees the memory that holds the members released above.
  info_dealloc(self);
}

// Code page 932 text through Python's own codec, bad sequences as U+FFFD.
PyObject* cp932_text(PyObject* bytes) {
  return PyUnicode_Decode(PyBytes_AS_STRING(bytes), PyBytes_GET_SIZE(bytes), "cp932", "replace");
}
// Decoded anew at each access; the object keeps only the stored bytes.
PyObject* info_comment_text(PyObject* self, void*) {
  return cp932_text(reinterpret_cast<InfoObject*>(self)->comment);
}
PyObject* info_message(PyObject* self, void*) {
  return cp932_text(reinterpret_cast<InfoObject*>(self)->message_bytes);
}
PyObject* info_aspect(PyObject* self, void*) {
  auto* info = reinterpret_cast<InfoObject*>(self);
  return Py_BuildValue("(II)", info->aspect_x, info->aspect_y);
}

// T_UINT reads a whole unsigned int, so the narrower header fields are kept widened in InfoObject.
// T_OBJECT_EX raises AttributeError for a null pointer.
PyMemberDef info_members[] = {
    {"width", T_UINT, offsetof(InfoObject, width), READONLY, "width in pixels, as stored"},
    {"height", T_UINT, offsetof(InfoObject, height), READONLY, "height in pixels, as stored"},
    {"depth", T_UINT, offsetof(InfoObject, depth), READONLY, "bits per pixel"},
    {"type", T_UINT, offsetof(InfoObject, type), READONLY, "the type word: mode << 8 | ID"},
    {"mode", T_UINT, offsetof(InfoObject, mode), READONLY, "the type word's high byte"},
    {"id", T_UINT, offsetof(InfoObject, id), READONLY, "the type word's low byte"},
    {"x_position", T_UINT, offsetof(InfoObject, x_position), READONLY,
     "ID 15: the screen column (else 0)"},
    {"comment", T_OBJECT_EX, offsetof(InfoObject, comment), READONLY, "the comment's bytes"},
    {"message_bytes", T_OBJECT_EX, offsetof(InfoObject, message_bytes), READONLY,
     "the author message's bytes"},
    {"palette", T_OBJECT_EX, offsetof(InfoObject, palette), READONLY,
     "the palette as (r, g, b) 8-bit tuples; empty for direct colour"},
    {nullptr, 0, 0, 0, nullptr}};

// The null after each getter is the setter, so assigning to these attributes fails.
PyGetSetDef info_getset[] = {
    {"comment_text", info_comment_text, nullptr, "the comment as text (code page 932)", nullptr},
    {"message", info_message, nullptr, "the author message as text (code page 932)", nullptr},
    {"aspect", info_aspect, nullptr, "the pixel's width to its height, (x, y)", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyObject* info_repr(PyObject* self) {
  auto* info = reinterpret_cast<InfoObject*>(self);
  char type[8];
  // The type word has 16 bits, so four digits and the terminator fit: 0x0F01 gives "0F01".
  std::snprintf(type, sizeof type, "%04X", info->type);
  return PyUnicode_FromFormat("<%s %ux%u depth %u type %s>", Py_TYPE(self)->tp_name, info->width,
                              info->height, info->depth, type);
}

PyMemberDef picture_members[] = {
    {"format", T_OBJECT_EX, offsetof(PictureObject, format), READONLY,
     "the pixels' layout: 'RGB', 'RGBA' or 'P' (palette indexes)"},
    {"partial_rows", T_OBJECT_EX, offsetof(PictureObject, partial_rows), READONLY,
     "None for a whole picture; for one cut off (decoded with partial=True), the rows from the "
     "top that hold its pixels (the rest are 0)"},
    {nullptr, 0, 0, 0, nullptr}};

// No release function: the shape and strides are the object's own, and an
// object without one is what Pillow's raw decoder takes.
int picture_getbuffer(PyObject* self, Py_buffer* view, int flags) {
  // Lends the pixels without copying. PyBuffer_FillInfo first describes them as a flat run of
  // writable bytes and takes a reference to the picture, which keeps the pixels alive as long as
  // the view. The real dimensions are then laid over that for consumers that ask for them.
  auto* picture = reinterpret_cast<PictureObject*>(self);
  const Py_ssize_t size = picture->shape[0] * picture->shape[1] * picture->shape[2];
  if (PyBuffer_FillInfo(view, self, picture->pixels, size, 0, flags) < 0) return -1;
  // A consumer that did not ask for a shape keeps the flat, one-dimensional view of all the bytes.
  if (flags & PyBUF_ND) {
    // With one channel the last axis is dropped, and only the first two entries of shape and
    // strides count.
    view->ndim = picture->shape[2] == 1 ? 2 : 3;
    view->shape = picture->shape;
  }
  // PyBUF_STRIDES contains the PyBUF_ND bit, so the whole mask is compared; testing for any shared
  // bit would also match a request for the shape alone.
  if ((flags & PyBUF_STRIDES) == PyBUF_STRIDES) view->strides = picture->strides;
  return 0;
}

PyObject* picture_repr(PyObject* self) {
  auto* picture = reinterpret_cast<PictureObject*>(self);
  return PyUnicode_FromFormat("<%s %ux%u %U>", Py_TYPE(self)->tp_name, picture->info.width,
                              picture->info.height, picture->format);
}

PyType_Slot info_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(info_dealloc)},
    {Py_tp_members, info_members},
    {Py_tp_getset, info_getset},
    {Py_tp_repr, reinterpret_cast<void*>(info_repr)},
    {Py_tp_doc, const_cast<char*>("A PIC picture's header: its size, type, comment and palette.")},
    {0, nullptr}};
// Py_TPFLAGS_BASETYPE is needed for Picture to be derived from this type.
PyType_Spec info_spec = {"tavlo_pic.Info", sizeof(InfoObject), 0,
                         Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, info_slots};

// Only what Picture adds or replaces; the header's members and getters are inherited from Info.
PyType_Slot picture_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(picture_dealloc)},
    {Py_tp_members, picture_members},
    {Py_tp_repr, reinterpret_cast<void*>(picture_repr)},
    {Py_bf_getbuffer, reinterpret_cast<void*>(picture_getbuffer)},
    {Py_tp_doc, const_cast<char*>("A decoded PIC picture: the header's facts and the pixels, "
                                  "through the buffer protocol (height x width x 3 or 4 bytes, "
                                  "or height x width palette indexes).")},
    {0, nullptr}};
// The size includes the embedded InfoObject, as a derived type's must. Without
// Py_TPFLAGS_BASETYPE, Python code cannot subclass Picture.
PyType_Spec picture_spec = {"tavlo_pic.Picture", sizeof(PictureObject), 0, Py_TPFLAGS_DEFAULT,
                            picture_slots};

// Each pointer holds a reference of its own that is kept after init, apart from the one the module
// takes.
PyTypeObject* info_type = nullptr;
PyTypeObject* picture_type = nullptr;

// A context over the caller's bytes with the limits set.
struct Context {
  // Null when the library could not make a context; open_context turns that into MemoryError.
  tavlo_pic* ctx = tavlo_pic_new();
  Py_buffer data{};
  // Set once data has really been acquired, so that a failed open releases nothing it does not
  // hold.
  bool held = false;
  // The library's context goes first because it reads from the buffer. PyBuffer_Release needs the
  // GIL, which both callers have taken back before their Context goes out of scope.
  ~Context() {
    tavlo_pic_free(ctx);
    if (held) PyBuffer_Release(&data);
  }
};

// On false a Python exception is set, and anything already acquired is left for the Context's
// destructor.
bool open_context(Context& context, PyObject* data, unsigned long max_width,
                  unsigned long max_height, unsigned long long max_pixels) {
  if (PyUnicode_Check(data)) {  // a str has no buffer anyway; say what is wanted
    PyErr_SetString(PyExc_TypeError, "a PIC file's bytes are wanted, not str");
    return false;
  }
  // Asks for one contiguous run of bytes. While the view is held, a bytearray refuses to be
  // resized, so the pointer stays good when the GIL is released.
  if (PyObject_GetBuffer(data, &context.data, PyBUF_SIMPLE) < 0) return false;
  context.held = true;
  if (!context.ctx) {
    PyErr_NoMemory();
    return false;
  }
  // Zero would mean "keep the default" to the library, so it is refused here. Where unsigned long
  // has 64 bits, the upper checks keep the casts below from dropping high bits: 2**32 + 1 would
  // become a limit of 1.
  if (max_width == 0 || max_height == 0 || max_pixels == 0 || max_width > UINT32_MAX ||
      max_height > UINT32_MAX) {
    PyErr_SetString(PyExc_ValueError, "limits are from 1 to 2**32 - 1 (pixels 2**64 - 1)");
    return false;
  }
  // Limits only count when set before the header is read, so they come before any reading.
  int e = tavlo_pic_set_limits(context.ctx, static_cast<uint32_t>(max_width),
                               static_cast<uint32_t>(max_height), max_pixels);
  if (e == 0)
    e = tavlo_pic_set_buffer(context.ctx, context.data.buf, static_cast<size_t>(context.data.len));
  if (e != 0) raise_pic_error(e);
  return e == 0;
}

// Repeating the top three bits at the bottom makes the range full: 0 gives 0, 16 gives 132 and 31
// gives 255.
constexpr uint8_t widen_5_to_8(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

// Must run while the library's context is alive, because info's comment and message point into it.
// On false an exception is set and some references may be null; the caller drops the object, and
// the deallocator copes with that.
bool fill_info(InfoObject* out, const tavlo_pic_info& info) {
  out->width = info.width;
  out->height = info.height;
  out->depth = info.depth;
  out->type = info.type;
  out->mode = info.mode;
  out->id = info.id;
  out->x_position = info.x_position;
  out->aspect_x = info.aspect_x;
  out->aspect_y = info.aspect_y;
  // The length is passed because the comment has no terminator.
  out->comment = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(info.comment),
                                           static_cast<Py_ssize_t>(info.comment_length));
  out->message_bytes =
      PyBytes_FromStringAndSize(info.message, static_cast<Py_ssize_t>(info.message_length));
  out->palette = PyTuple_New(info.palette_size);
  if (!out->comment || !out->message_bytes || !out->palette) return false;
  for (unsigned i = 0; i < info.palette_size; ++i) {
    const unsigned c = info.palette[i];
    // The stored order from the top bit is green, red, blue, and the tuple's is red, green, blue:
    // 0x7C00 gives (0, 255, 0).
    PyObject* rgb = Py_BuildValue("(BBB)", widen_5_to_8(c >> 5 & 31), widen_5_to_8(c >> 10 & 31),
                                  widen_5_to_8(c & 31));
    // The tuple's remaining slots are still null, which its deallocator accepts.
    if (!rgb) return false;
    // Takes over the reference to rgb, so there is no decref here.
    PyTuple_SET_ITEM(out->palette, i, rgb);
  }
  return true;
}

const char* limit_keywords[] = {"data", "max_width", "max_height", "max_pixels", nullptr};

PyObject* pic_info(PyObject*, PyObject* args, PyObject* kwargs) {
  PyObject* data;
  unsigned long max_width, max_height;
  unsigned long long max_pixels;
  // All after the $ is keyword-only, and with no | in the format the three limits must be passed.
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O$kkK:info", const_cast<char**>(limit_keywords),
                                   &data, &max_width, &max_height, &max_pixels))
    return nullptr;
  Context context;
  if (!open_context(context, data, max_width, max_height, max_pixels)) return nullptr;
  tavlo_pic_info info{};
  // No Python call may be made until the thread state is restored, so the error is only kept as a
  // number here and raised afterwards.
  PyThreadState* thread = PyEval_SaveThread();
  const int e = tavlo_pic_get_info(context.ctx, &info);
  PyEval_RestoreThread(thread);
  if (e != 0) {
    raise_pic_error(e);
    return nullptr;
  }
  auto* out = PyObject_New(InfoObject, info_type);
  if (!out) return nullptr;
  // PyObject_New leaves these fields uninitialised, and the deallocator would follow garbage if
  // fill_info failed early.
  out->comment = out->message_bytes = out->palette = nullptr;
  if (!fill_info(out, info)) {
    Py_DECREF(out);
    return nullptr;
  }
  return reinterpret_cast<PyObject*>(out);
}

// Each channel takes one byte, so channels is also the size of a pixel in bytes.
struct Format {
  const char* name;
  int code;
  Py_ssize_t channels;
};
// The names are matched exactly, so "rgb" is refused. The matched name also becomes the picture's
// format attribute.
constexpr Format formats[] = {{"RGB", TAVLO_PIC_FMT_RGB8, 3},
                              {"RGBA", TAVLO_PIC_FMT_RGBA8, 4},
                              {"P", TAVLO_PIC_FMT_INDEX8, 1}};

// The format name is settled before any work. Then header, size, allocation and decode run in one
// stretch without the GIL, leaving their outcome in e, pixels and rows, and Python objects are
// made only after it.
PyObject* pic_decode(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"data",       "format",     "partial", "max_width",
                                   "max_height", "max_pixels", nullptr};
  PyObject* data;
  const char* format_name = "RGB";
  int partial = 0;
  unsigned long max_width, max_height;
  unsigned long long max_pixels;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|s$pkkK:decode", const_cast<char**>(keywords),
                                   &data, &format_name, &partial, &max_width, &max_height,
                                   &max_pixels))
    return nullptr;
  const Format* format = nullptr;
  for (const Format& f : formats)
    if (std::strcmp(f.name, format_name) == 0) format = &f;
  if (!format) {
    PyErr_Format(PyExc_ValueError, "format is 'RGB', 'RGBA' or 'P', not '%s'", format_name);
    return nullptr;
  }
  Context context;
  if (!open_context(context, data, max_width, max_height, max_pixels)) return nullptr;

  tavlo_pic_info info{};
  size_t size = 0;
  unsigned char* pixels = nullptr;
  uint32_t rows = 0;
  PyThreadState* thread = PyEval_SaveThread();
  // Kept apart from e because the data can run out in the header or in the pixels, and only the
  // second leaves a picture worth returning.
  const int header_error = tavlo_pic_get_info(context.ctx, &info);
  int e = header_error;
  if (e == 0) e = tavlo_pic_decoded_size(context.ctx, format->code, &size);
  if (e == 0) {
    // Plain malloc may be called without the GIL. Asking for at least one byte makes a null result
    // mean out of memory and nothing else.
    pixels = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    e = pixels ? tavlo_pic_decode(context.ctx, pixels, size, format->code) : TAVLO_PIC_ENOMEM;
  }
  if (e == TAVLO_PIC_EREAD && header_error == 0) tavlo_pic_rows_done(context.ctx, &rows);
  PyEval_RestoreThread(thread);

  // A picture cut off after its header comes back when the caller asks for one.
  const bool cut_off = e == TAVLO_PIC_EREAD && header_error == 0 && pixels;
  // With partial set, only data that ends early is let through; other errors still raise. No
  // object owns the pixels yet, so they are freed by hand.
  if (e != 0 && !(cut_off && partial)) {
    std::free(pixels);
    raise_pic_error(e);
    return nullptr;
  }
  auto* out = PyObject_New(PictureObject, picture_type);
  if (!out) {
    std::free(pixels);
    return nullptr;
  }
  // Cleared before anything below can fail, so that the deallocator finds either null or a real
  // reference.
  out->info.comment = out->info.message_bytes = out->info.palette = nullptr;
  // The object owns the pixels from here on: dropping it frees them, and a separate free would be
  // a second one.
  out->pixels = pixels;
  out->shape[0] = info.height, out->shape[1] = info.width, out->shape[2] = format->channels;
  // Rows are packed, so a 640 pixel wide RGBA picture has strides of 2560, 4 and 1.
  out->strides[0] = info.width * format->channels, out->strides[1] = format->channels;
  out->strides[2] = 1;
  out->format = PyUnicode_FromString(format->name);
  // A picture cut off within its first row gives 0 and a whole one gives None, so callers must
  // test for None rather than for truth.
  out->partial_rows = cut_off ? PyLong_FromUnsignedLong(rows) : Py_NewRef(Py_None);
  // Both members are assigned before this test, so the deallocator never meets an unset one.
  if (!out->format || !out->partial_rows || !fill_info(&out->info, info)) {
    Py_DECREF(out);
    return nullptr;
  }
  return reinterpret_cast<PyObject*>(out);
}

// A function taking keywords has one parameter more than PyCFunction; going through void (*)()
// keeps compilers from warning about the cast, and METH_KEYWORDS makes Python call it with all
// three.
PyMethodDef module_methods[] = {
    {"info", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(pic_info)),
     METH_VARARGS | METH_KEYWORDS, "info(data, *, max_width, max_height, max_pixels) -> Info"},
    {"decode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(pic_decode)),
     METH_VARARGS | METH_KEYWORDS,
     "decode(data, format='RGB', *, partial, max_width, max_height, max_pixels) -> Picture"},
    {nullptr, nullptr, 0, nullptr}};

// The -1 says that the module keeps its state in globals, here the types and the exception, and so
// does not support several interpreters.
PyModuleDef module_def = {PyModuleDef_HEAD_INIT,
                          "tavlo_pic._pic",
                          "The PIC decoder library's C interface.",
                          -1,
                          module_methods,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr};

struct ErrorName {
  const char* name;
  int code;
};
// Become integer constants of the module, to be compared with the code attribute of a PicError.
constexpr ErrorName error_names[] = {{"EINVAL", TAVLO_PIC_EINVAL},
                                     {"EFORMAT", TAVLO_PIC_EFORMAT},
                                     {"EREAD", TAVLO_PIC_EREAD},
                                     {"EMAGIC", TAVLO_PIC_EMAGIC},
                                     {"ESIZE", TAVLO_PIC_ESIZE},
                                     {"ENOMEM", TAVLO_PIC_ENOMEM},
                                     {"EEMPTY", TAVLO_PIC_EEMPTY},
                                     {"EIO", TAVLO_PIC_EIO},
                                     {"ENOTINDEXED", TAVLO_PIC_ENOTINDEXED}};

}  // namespace

PyMODINIT_FUNC PyInit__pic(void) {
  // Made first because the Picture type needs it as its base.
  info_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&info_spec));
  if (!info_type) return nullptr;
  picture_type = reinterpret_cast<PyTypeObject*>(
      PyType_FromSpecWithBases(&picture_spec, reinterpret_cast<PyObject*>(info_type)));
  if (!picture_type) return nullptr;
  PyObject* module = PyModule_Create(&module_def);
  if (!module) return nullptr;
  // Being a ValueError, it is also caught by code that knows nothing of this module.
  pic_error = PyErr_NewExceptionWithDoc(
      "tavlo_pic.PicError",
      "A file the library refused: code is the library's error number, message its text.",
      PyExc_ValueError, nullptr);
  // PyModule_AddObjectRef takes a reference of its own, so the global pointers stay valid even if
  // a name is deleted from the module.
  if (!pic_error || PyModule_AddObjectRef(module, "PicError", pic_error) < 0 ||
      PyModule_AddObjectRef(module, "Info", reinterpret_cast<PyObject*>(info_type)) < 0 ||
      PyModule_AddObjectRef(module, "Picture", reinterpret_cast<PyObject*>(picture_type)) < 0 ||
      PyModule_AddStringConstant(module, "library_version", tavlo_pic_version_string()) < 0) {
    Py_DECREF(module);
    return nullptr;
  }
  // EREAD, for one, becomes the module attribute EREAD with the value 6.
  for (const ErrorName& error : error_names)
    if (PyModule_AddIntConstant(module, error.name, error.code) < 0) {
      Py_DECREF(module);
      return nullptr;
    }
  return module;
}
