/* An ALSA sequencer client that offers itself as a synthesizer port and
 * writes every MIDI message it receives, one per line:
 *   program CHANNEL PROGRAM | on CHANNEL NOTE VELOCITY | off CHANNEL NOTE VELOCITY
 *   control CHANNEL CONTROLLER VALUE | other TYPE
 * It prints "ready CLIENT:PORT" once it can be reached, and ends on SIGTERM
 * or SIGINT, or after the seconds given (default 120).
 *
 *   seq_sink [SECONDS]
 */
#include <alsa/asoundlib.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static volatile sig_atomic_t stop = 0;
static void on_signal(int sig) { (void)sig; stop = 1; }

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? atoi(argv[1]) : 120;
    snd_seq_t* seq = NULL;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, 0) < 0) {
        fprintf(stderr, "seq_sink: no ALSA sequencer\n");
        return 1;
    }
    snd_seq_set_client_name(seq, "plugkit sink");
    const int port = snd_seq_create_simple_port(
        seq, "synth", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTHESIZER);
    if (port < 0) {
        fprintf(stderr, "seq_sink: no port: %s\n", snd_strerror(port));
        return 1;
    }
    struct sigaction sa = {0};
    sa.sa_handler = on_signal;
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGALRM, &sa, NULL);
    alarm((unsigned)seconds);
    printf("ready %d:%d\n", snd_seq_client_id(seq), port);
    fflush(stdout);

    int npfd = snd_seq_poll_descriptors_count(seq, POLLIN);
    struct pollfd* pfd = calloc((size_t)npfd, sizeof *pfd);
    snd_seq_poll_descriptors(seq, pfd, (unsigned)npfd, POLLIN);
    while (!stop) {
        if (poll(pfd, (nfds_t)npfd, 200) <= 0) continue;
        snd_seq_event_t* ev = NULL;
        while (snd_seq_event_input(seq, &ev) >= 0 && ev != NULL) {
            switch (ev->type) {
                case SND_SEQ_EVENT_PGMCHANGE:
                    printf("program %d %d\n", ev->data.control.channel, ev->data.control.value);
                    break;
                case SND_SEQ_EVENT_NOTEON:
                    printf("on %d %d %d\n", ev->data.note.channel, ev->data.note.note,
                           ev->data.note.velocity);
                    break;
                case SND_SEQ_EVENT_NOTEOFF:
                    printf("off %d %d %d\n", ev->data.note.channel, ev->data.note.note,
                           ev->data.note.velocity);
                    break;
                case SND_SEQ_EVENT_CONTROLLER:
                    printf("control %d %u %d\n", ev->data.control.channel, ev->data.control.param,
                           ev->data.control.value);
                    break;
                case SND_SEQ_EVENT_PORT_SUBSCRIBED:
                case SND_SEQ_EVENT_PORT_UNSUBSCRIBED:
                    break;
                default:
                    printf("other %d\n", ev->type);
                    break;
            }
            fflush(stdout);
            if (snd_seq_event_input_pending(seq, 0) == 0) break;
        }
    }
    snd_seq_close(seq);
    return 0;
}
