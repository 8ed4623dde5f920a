// frontend/gl_buffers.h -- the ARB pixel-buffer-object entry points that
// GUI_Startup looked up (gfx_state keeps them untyped), called with their
// types. Private to the front end's OpenGL output; only called while
// gfx_state.use_pixel_buffer is set, which needs all six.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include "frontend/gfx_state.h"

inline void GFX_GlGenBuffers(GLsizei count, GLuint* names)
{
    reinterpret_cast<PFNGLGENBUFFERSARBPROC>(gfx_state.gl_gen_buffers)(count, names);
}

inline void GFX_GlBindBuffer(GLenum target, GLuint name)
{
    reinterpret_cast<PFNGLBINDBUFFERARBPROC>(gfx_state.gl_bind_buffer)(target, name);
}

inline void GFX_GlDeleteBuffers(GLsizei count, const GLuint* names)
{
    reinterpret_cast<PFNGLDELETEBUFFERSARBPROC>(gfx_state.gl_delete_buffers)(count, names);
}

inline void GFX_GlBufferData(GLenum target, GLsizeiptrARB size, const void* data, GLenum usage)
{
    reinterpret_cast<PFNGLBUFFERDATAARBPROC>(gfx_state.gl_buffer_data)(target, size, data, usage);
}

inline void* GFX_GlMapBuffer(GLenum target, GLenum access)
{
    return reinterpret_cast<PFNGLMAPBUFFERARBPROC>(gfx_state.gl_map_buffer)(target, access);
}

inline GLboolean GFX_GlUnmapBuffer(GLenum target)
{
    return reinterpret_cast<PFNGLUNMAPBUFFERARBPROC>(gfx_state.gl_unmap_buffer)(target);
}
