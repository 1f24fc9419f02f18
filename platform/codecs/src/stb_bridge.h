/* The few stb entry points this layer uses, compiled in stb_bridge.c with its own settings. */
#pragma once
#ifdef __cplusplus
extern "C" {
#endif

int mvx_stb_info(const unsigned char* data, int len, int* width, int* height);
unsigned char* mvx_stb_load_rgba(const unsigned char* data, int len, int* width, int* height);
void mvx_stb_free(void* pixels);
const char* mvx_stb_failure(void);
int mvx_stb_is_tga(const unsigned char* data, int len);

/* Box-filtered resize of RGBA8 with alpha weighting; 1 on success. */
int mvx_stb_resize_box_rgba(const unsigned char* in, int w, int h, unsigned char* out, int ow,
                            int oh);

#ifdef __cplusplus
}
#endif
