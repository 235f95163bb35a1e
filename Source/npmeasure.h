// Events of an instance's measurement log and their names.
#ifndef QEL_NPMEASURE_H
#define QEL_NPMEASURE_H

enum MeasureEvent {
  ND_NOP = 0,
  MD_NEW,
  MD_DESTROY,
  MD_UPDATE,
  MD_REDRAW,
  MD_RENDERING_OPTIMIZATION,
  MD_VERTEXARRAY_OPENGL,
  MD_VERTEXARRAY_EXT,
  MD_TEXTUREOBJECT_OPENGL,
  MD_TEXTUREOBJECT_EXT,
  MD_DISPLAYLIST,
  MD_PAINT_INIT,
  MD_PAINT_START,
  MD_PAINT_END,
  MD_PAINT_SWAPPED,
  MD_POLYGON_RESET,
  MD_POLYGONS,
  MD_PLAY,
  MD_DATA_INPUT,
  MD_DATA_READ,
  MD_NEWFRAME,
  MD_FRAME_START,
  MD_FRAME_END,
  MD_EOS,
  MD_SV_PLAY,
  MD_SV_PAUSE,
  MD_SV_TEARDOWN,
  MD_WRITE,
  MD_BLOCK,
  MD_DATA_POLL,
  MD_CHECKFRAMEEND,
  MD_LAST
};

constexpr int MD_MAX_SAMPLES = 10000;

extern const char* const MD_EventString[32];

// Name of an event value; values outside the table give "".
const char* MeasureEventName(int event);

struct PluginInstance;
// Appends one entry to the instance's log; a full log drops the event. Safe when the
// browser process and its children append at the same time.
void AddMeasure(PluginInstance* This, MeasureEvent event, int prop);

#endif
