// Head-tracker state of an instance. Head tracking is not part of the system: the record
// stays zero and only keeps the instance record's layout.
#ifndef QEL_FASTRAK_H
#define QEL_FASTRAK_H

struct TrackingInstance {
  int active;
  float position[3];
  float orient[4];
};

#endif
