/* A stand-in for the ALSA sequencer on machines without one (containers have no
 * /dev/snd/seq): Qtractor will not start its engines without a sequencer client,
 * so this gives it one that has no other clients, sends nowhere and never
 * receives. Loaded with LD_PRELOAD by qtractor_insert; audio goes through JACK as
 * usual. Build: cc -shared -fPIC -o alsa_seq_stub.so alsa_seq_stub.c
 *
 * Each function takes the arguments of the real one; those that only set or read
 * fields of an info record accept any and answer 0. */
#include <errno.h>
#include <stddef.h>

static char handle[4096];
static const char noName[] = "";

int snd_seq_open(void** seq, const char* name, int streams, int mode) {
  (void)name, (void)streams, (void)mode;
  *seq = handle;
  return 0;
}
int snd_seq_client_id(void* seq) {
  (void)seq;
  return 128;
}
int snd_seq_event_input(void* seq, void** event) {
  (void)seq, (void)event;
  return -EAGAIN;
}
int snd_seq_poll_descriptors_count(void* seq, short events) {
  (void)seq, (void)events;
  return 0;
}

/* Enumerations that find nothing. */
#define NOTHING(name) \
  int name() { return -1; }
NOTHING(snd_seq_query_next_client)
NOTHING(snd_seq_query_next_port)
NOTHING(snd_seq_query_port_subscribers)
NOTHING(snd_seq_get_any_client_info)
NOTHING(snd_seq_get_any_port_info)
NOTHING(snd_seq_get_port_info)

/* Room for any info record the caller allocates on its stack. */
#define SIZE(name) \
  size_t name(void) { return 1024; }
SIZE(snd_seq_client_info_sizeof)
SIZE(snd_seq_port_info_sizeof)
SIZE(snd_seq_port_subscribe_sizeof)
SIZE(snd_seq_query_subscribe_sizeof)
SIZE(snd_seq_queue_status_sizeof)
SIZE(snd_seq_queue_tempo_sizeof)
SIZE(snd_seq_queue_timer_sizeof)
SIZE(snd_seq_remove_events_sizeof)

const char* snd_seq_client_info_get_name(void* info) {
  (void)info;
  return noName;
}
const char* snd_seq_port_info_get_name(void* info) {
  (void)info;
  return noName;
}
const void* snd_seq_query_subscribe_get_addr(void* info) {
  (void)info;
  return handle;
}
unsigned int snd_seq_queue_tempo_get_skew(void* info) {
  (void)info;
  return 0x10000;
}
unsigned int snd_seq_queue_tempo_get_skew_base(void* info) {
  (void)info;
  return 0x10000;
}

#define ZERO(name) \
  int name() { return 0; }
ZERO(snd_seq_alloc_queue)
ZERO(snd_seq_client_info_get_client)
ZERO(snd_seq_client_info_set_client)
ZERO(snd_seq_close)
ZERO(snd_seq_control_queue)
ZERO(snd_seq_create_simple_port)
ZERO(snd_seq_delete_simple_port)
ZERO(snd_seq_drain_output)
ZERO(snd_seq_drop_input)
ZERO(snd_seq_drop_output)
ZERO(snd_seq_event_input_pending)
ZERO(snd_seq_event_output)
ZERO(snd_seq_event_output_direct)
ZERO(snd_seq_free_event)
ZERO(snd_seq_free_queue)
ZERO(snd_seq_get_queue_status)
ZERO(snd_seq_get_queue_tempo)
ZERO(snd_seq_poll_descriptors)
ZERO(snd_seq_port_info_get_capability)
ZERO(snd_seq_port_info_get_port)
ZERO(snd_seq_port_info_set_client)
ZERO(snd_seq_port_info_set_port)
ZERO(snd_seq_port_info_set_timestamp_queue)
ZERO(snd_seq_port_info_set_timestamp_real)
ZERO(snd_seq_port_info_set_timestamping)
ZERO(snd_seq_port_subscribe_set_dest)
ZERO(snd_seq_port_subscribe_set_sender)
ZERO(snd_seq_query_subscribe_get_index)
ZERO(snd_seq_query_subscribe_set_index)
ZERO(snd_seq_query_subscribe_set_root)
ZERO(snd_seq_query_subscribe_set_type)
ZERO(snd_seq_queue_status_get_tick_time)
ZERO(snd_seq_queue_tempo_set_ppq)
ZERO(snd_seq_queue_tempo_set_skew)
ZERO(snd_seq_queue_tempo_set_tempo)
ZERO(snd_seq_queue_timer_set_id)
ZERO(snd_seq_queue_timer_set_type)
ZERO(snd_seq_remove_events)
ZERO(snd_seq_remove_events_set_channel)
ZERO(snd_seq_remove_events_set_condition)
ZERO(snd_seq_remove_events_set_queue)
ZERO(snd_seq_remove_events_set_tag)
ZERO(snd_seq_remove_events_set_time)
ZERO(snd_seq_set_client_name)
ZERO(snd_seq_set_port_info)
ZERO(snd_seq_set_queue_tempo)
ZERO(snd_seq_set_queue_timer)
ZERO(snd_seq_subscribe_port)
ZERO(snd_seq_unsubscribe_port)
